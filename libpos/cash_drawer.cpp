// SPDX-License-Identifier: Apache-2.0
// tk_cashdrawer_*: the C face of the OPOS CashDrawer control.
#include <strings.h>

#include <new>

#include "libpos/control_handle.h"
#include "libpos/include/tillkit/pos.h"
#include "opos/control/cash_drawer_control.h"
#include "opos/opos_codes.h"

using tillkit::pos::ControlHandle;
using tillkit::pos::ThreadOutcome;

namespace {

namespace cash_dispid = opos::cash_dispid;

// The entries are matched by position to the fields of ControlIds, so their order must not change.
constexpr tillkit::pos::ControlIds kDrawerIds = {cash_dispid::kOpen,
                                                 cash_dispid::kClose,
                                                 cash_dispid::kClaimDevice,
                                                 cash_dispid::kReleaseDevice,
                                                 cash_dispid::kDeviceEnabled,
                                                 cash_dispid::kResultCode,
                                                 cash_dispid::kResultCodeExtended,
                                                 cash_dispid::kStatusUpdateEvent,
                                                 0 /* the CashDrawer control has no ErrorString */};

struct PropertyName {
  const char* name;
  DISPID id;
};

// The properties tk_cashdrawer_get_long can read from the control as a long. ResultCode and
// ResultCodeExtended are absent because that function answers them from the stored outcome; a
// further numeric property needs only a row here.
constexpr PropertyName kProperties[] = {
    {"State", cash_dispid::kState},
    {"DeviceEnabled", cash_dispid::kDeviceEnabled},
    {"Claimed", cash_dispid::kClaimed},
    {"CapStatus", cash_dispid::kCapStatus},
    {"CapStatusMultiDrawerDetect", cash_dispid::kCapStatusMultiDrawerDetect},
    {"DrawerOpened", cash_dispid::kDrawerOpened},
};

}  // namespace

// The type behind the opaque C handle. It gives the shared ControlHandle a CashDrawer control with
// its ids, and adds only the wording of failures.
struct tk_cashdrawer : ControlHandle {
  tk_cashdrawer() : ControlHandle(std::make_unique<opos::CashDrawerControl>(), kDrawerIds) {}

  // Must be set before the control is called, so that DescribeFailure can name the limit that ran
  // out.
  long wait_ms = 0;  // of the last WaitForDrawerClose, for its reason

 protected:
  // The control keeps its reasons to the trace: the drawer's words are made from what was asked.
  std::string DescribeFailure(int code, const std::string& what) override {
    // The name is compared with the text that tk_cashdrawer_wait_for_close passes to Call, so both
    // must be changed together. With wait_ms at 5000 the reason reads "the drawer was not shut
    // within 5000 ms".
    if (what == "WaitForDrawerClose" && code == opos::OPOS_E_TIMEOUT) {
      return "the drawer was not shut within " + std::to_string(wait_ms) + " ms";
    }
    // These reasons start with the operation, for example "OpenDrawer: the drawer is not enabled".
    // Other codes keep the general wording of ControlHandle.
    switch (code) {
      case opos::OPOS_E_CLAIMED: return what + ": another program has claimed the drawer";
      case opos::OPOS_E_NOTCLAIMED: return what + ": the drawer is not claimed";
      case opos::OPOS_E_DISABLED: return what + ": the drawer is not enabled";
      case opos::OPOS_E_NOEXIST: return what + ": no CashDrawer of that name is in the OPOS store";
      default: return ControlHandle::DescribeFailure(code, what);
    }
  }
};

// Returns from the function that uses it, so it fits only those returning an int result code.
// Without a handle to hold the refusal, it goes to the thread's outcome, where
// tk_cashdrawer_error_string(NULL) finds it.
#define TK_REQUIRE_DRAWER(h)                                         \
  if (!(h))                                                          \
  return tillkit::pos::Refuse(ThreadOutcome(), opos::OPOS_E_ILLEGAL, \
                              "the cash drawer handle is NULL")

extern "C" {

// A handle obtained here is given back with tk_cashdrawer_close.
int tk_cashdrawer_open(const char* ldn, tk_cashdrawer** out) {
  return tillkit::pos::OpenHandle(ldn, out);
}

void tk_cashdrawer_close(tk_cashdrawer* drawer) { tillkit::pos::CloseHandle(drawer); }

int tk_cashdrawer_claim(tk_cashdrawer* drawer, long timeout_ms) {
  TK_REQUIRE_DRAWER(drawer);
  // The time is narrowed to the LONG a VARIANT holds, so it has to fit that type.
  return drawer->Call(cash_dispid::kClaimDevice, {VARIANT::Long(static_cast<LONG>(timeout_ms))},
                      "ClaimDevice");
}

int tk_cashdrawer_release(tk_cashdrawer* drawer) {
  TK_REQUIRE_DRAWER(drawer);
  return drawer->Call(cash_dispid::kReleaseDevice, {}, "ReleaseDevice");
}

int tk_cashdrawer_set_enabled(tk_cashdrawer* drawer, int enabled) {
  TK_REQUIRE_DRAWER(drawer);
  // Any non-zero value enables the drawer; it is reduced to TRUE before it reaches the control.
  return drawer->Put(cash_dispid::kDeviceEnabled, VARIANT::Bool(enabled ? TRUE : FALSE),
                     "DeviceEnabled");
}

int tk_cashdrawer_open_drawer(tk_cashdrawer* drawer) {
  TK_REQUIRE_DRAWER(drawer);
  return drawer->Call(cash_dispid::kOpenDrawer, {}, "OpenDrawer");
}

// Gives exactly 0 or 1, and writes *opened only when the control answered; after a refusal the
// caller's variable is unchanged.
int tk_cashdrawer_drawer_opened(tk_cashdrawer* drawer, int* opened) {
  TK_REQUIRE_DRAWER(drawer);
  if (!opened) return drawer->Refuse(opos::OPOS_E_ILLEGAL, "the place for DrawerOpened is NULL");
  long value = 0;
  if (!drawer->Get(cash_dispid::kDrawerOpened, value)) {
    return drawer->Refuse(opos::OPOS_E_FAILURE, "the control did not give DrawerOpened");
  }
  *opened = value ? 1 : 0;
  return opos::OPOS_SUCCESS;
}

int tk_cashdrawer_wait_for_close(tk_cashdrawer* drawer, long timeout_ms) {
  TK_REQUIRE_DRAWER(drawer);
  // Stored ahead of the call, because the reason for a time-out is made from it.
  drawer->wait_ms = timeout_ms;
  // The kit's drawers have no beeper: only the time-out means anything.
  return drawer->Call(cash_dispid::kWaitForDrawerClose,
                      {VARIANT::Long(static_cast<LONG>(timeout_ms)), VARIANT::Long(1000),
                       VARIANT::Long(100), VARIANT::Long(100)},
                      "WaitForDrawerClose");
}

int tk_cashdrawer_get_long(tk_cashdrawer* drawer, const char* property, long* value) {
  TK_REQUIRE_DRAWER(drawer);
  // Checked before value, since the refusal for a NULL value puts the property name into its text.
  if (!property) return drawer->Refuse(opos::OPOS_E_ILLEGAL, "the property name is NULL");
  if (!value)
    return drawer->Refuse(opos::OPOS_E_ILLEGAL,
                          "the place for the value of " + std::string(property) + " is NULL");
  // Answered from the handle's last outcome without asking the control, so a caller can query the
  // code after a failed call. Names match regardless of case: "resultcode" works too.
  if (::strcasecmp(property, "ResultCode") == 0) {
    *value = drawer->outcome().code;
    return opos::OPOS_SUCCESS;
  }
  if (::strcasecmp(property, "ResultCodeExtended") == 0) {
    *value = drawer->outcome().extended;
    return opos::OPOS_SUCCESS;
  }
  for (const auto& p : kProperties) {
    if (::strcasecmp(p.name, property) != 0) continue;
    // The refusal uses the table's spelling of the name, whereas the one for an unknown property
    // repeats the caller's.
    if (!drawer->Get(p.id, *value))
      return drawer->Refuse(opos::OPOS_E_FAILURE,
                            "the control did not give " + std::string(p.name));
    return opos::OPOS_SUCCESS;
  }
  return drawer->Refuse(opos::OPOS_E_ILLEGAL,
                        "the cash drawer has no property \"" + std::string(property) + "\"");
}

int tk_cashdrawer_result_extended(tk_cashdrawer* drawer) {
  return drawer ? drawer->outcome().extended : ThreadOutcome().extended;
}

const char* tk_cashdrawer_error_string(tk_cashdrawer* drawer) {
  // The text belongs to the stored outcome, so a caller that wants to keep it past further calls
  // should copy it.
  return drawer ? drawer->outcome().reason.c_str() : ThreadOutcome().reason.c_str();
}

int tk_cashdrawer_set_status_callback(tk_cashdrawer* drawer, tk_status_callback callback,
                                      void* user) {
  TK_REQUIRE_DRAWER(drawer);
  return drawer->SetStatusCallback(callback, user);
}

int tk_cashdrawer_event_fd(tk_cashdrawer* drawer) {
  // -1 stands for no descriptor; unlike the other calls, a NULL handle leaves no reason behind
  // here.
  return drawer ? drawer->EventDescriptor() : -1;
}

int tk_cashdrawer_dispatch_events(tk_cashdrawer* drawer) {
  // Does not use TK_REQUIRE_DRAWER, because that would return the OPOS code; here a NULL handle is
  // reported as -1, with the reason still recorded for the thread.
  if (!drawer) {
    tillkit::pos::Refuse(ThreadOutcome(), opos::OPOS_E_ILLEGAL, "the cash drawer handle is NULL");
    return -1;
  }
  return drawer->DispatchEvents();
}

}  // extern "C"
