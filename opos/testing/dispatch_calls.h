// SPDX-License-Identifier: Apache-2.0
// Test helpers: a control driven through its dispatch interface as a program drives it, and an event
// sink that records what the control fires. Every call is expected to be answered S_OK (a test of
// the HRESULTs themselves calls Invoke directly).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "opos/opos_codes.h"
#include "platform/automation/events.h"
#include "platform/automation/oleauto.h"

namespace opos::testing {

// A method's result.
inline LONG CallMethod(IDispatch& control, DISPID id, std::vector<VARIANT> args) {
  DISPPARAMS params{std::move(args)};
  VARIANT v;
  EXPECT_EQ(control.Invoke(id, DISPATCH_METHOD, params, &v), S_OK) << "method " << id;
  return v.lVal;
}

// A LONG or BOOL property (TRUE read as 1).
inline LONG GetLong(IDispatch& control, DISPID id) {
  DISPPARAMS none;
  VARIANT v;
  EXPECT_EQ(control.Invoke(id, DISPATCH_PROPERTYGET, none, &v), S_OK) << "property " << id;
  return v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : v.lVal;
}

// A string property in the ANSI code page.
inline std::string GetText(IDispatch& control, DISPID id) {
  DISPPARAMS none;
  VARIANT v;
  EXPECT_EQ(control.Invoke(id, DISPATCH_PROPERTYGET, none, &v), S_OK) << "property " << id;
  return BstrToAnsi(v.bstrVal);
}

inline void PutLong(IDispatch& control, DISPID id, LONG value) {
  DISPPARAMS params{{VARIANT::Long(value)}};
  EXPECT_EQ(control.Invoke(id, DISPATCH_PROPERTYPUT, params, nullptr), S_OK) << "property " << id;
}

// The program's event sink: records every event with its LONG arguments; answers an event that
// passes a LONG by reference (ErrorEvent's response) with `response`.
class EventRecorder : public IDispatch {
 public:
  struct Event {
    DISPID id;
    std::vector<LONG> args;
  };
  HRESULT Invoke(DISPID id, WORD, DISPPARAMS& params, VARIANT*) override {
    Event e{id, {}};
    for (VARIANT& v : params.args) {
      if (v.vt == (VT_I4 | VT_BYREF)) *v.plVal = response;
      e.args.push_back(v.vt == (VT_I4 | VT_BYREF) ? *v.plVal : v.lVal);
    }
    events.push_back(e);
    return S_OK;
  }
  // Serves this thread's events until one with `id` and first argument `value` arrives after the
  // last one waited for (5 s at most).
  bool WaitFor(DISPID id, LONG value) {
    for (int i = 0; i < 100; ++i) {
      for (std::size_t k = seen; k < events.size(); ++k) {
        if (events[k].id == id && !events[k].args.empty() && events[k].args[0] == value) {
          seen = k + 1;
          return true;
        }
      }
      automation::WaitForEvents(50);
    }
    return false;
  }
  std::vector<Event> events;
  std::size_t seen = 0;  // events up to here were waited for
  LONG response = OPOS_ER_RETRY;
};

}  // namespace opos::testing
