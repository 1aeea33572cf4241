// SPDX-License-Identifier: Apache-2.0
#include "opos/control/cash_drawer_control.h"

#include "opos/control/call_trace.h"
#include "opos/control/device_lookup.h"

namespace opos {
namespace {

// Turns dispatch calls into calls on the loaded service object. Method checks the arguments, runs
// the call and builds its trace text, then hands both to AnswerCall; property reads and puts go
// through the base class, which looks them up in the table here. Everything but Open needs a
// service loaded by an earlier successful Open.
std::string N(Long v) { return std::to_string(v); }

// The two flags are boolean and settable, in that order. DeviceEnabled alone may be put;
// ResultCode is absent because the base answers it itself.
constexpr PropertyEntry<DrawerProperty> kProperties[] = {
    {cash_dispid::kDeviceEnabled, "DeviceEnabled", DrawerProperty::DeviceEnabled, true, true},
    {cash_dispid::kState, "State", DrawerProperty::State, false, false},
    {cash_dispid::kClaimed, "Claimed", DrawerProperty::Claimed, true, false},
    {cash_dispid::kResultCodeExtended, "ResultCodeExtended", DrawerProperty::ResultCodeExtended,
     false, false},
    {cash_dispid::kCapStatus, "CapStatus", DrawerProperty::CapStatus, true, false},
    {cash_dispid::kCapStatusMultiDrawerDetect, "CapStatusMultiDrawerDetect",
     DrawerProperty::CapStatusMultiDrawerDetect, true, false},
    {cash_dispid::kDrawerOpened, "DrawerOpened", DrawerProperty::DrawerOpened, true, false},
};

}  // namespace

std::span<const PropertyEntry<DrawerProperty>> CashDrawerControl::Properties() {
  return kProperties;
}

Long CashDrawerControl::Open(const std::string& device_name) {
  return OpenDevice("CashDrawer", device_name, CreateCashDrawerServiceObject);
}

HRESULT CashDrawerControl::Method(DISPID id, DISPPARAMS& params, VARIANT* result) {
  const auto& args = params.args;
  Long code = OPOS_SUCCESS;
  std::string line;
  const bool closed = !service_ && id != cash_dispid::kOpen;
  // Sets ResultCode and the reason that the trace prints after the failed call. Arguments are
  // still checked below, so a closed control can also return a DISP_E code.
  if (closed) RefuseClosed();
  switch (id) {
    case cash_dispid::kOpen: {
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      if (args[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      const std::string name = BstrToAnsi(args[0].bstrVal);
      code = Open(name);
      line = "Open(" + TraceQuoted(name) + ")";
      break;
    }
    case cash_dispid::kClose:
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      code = Close();
      line = "Close()";
      break;
    case cash_dispid::kClaimDevice: {
      Long timeout;
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      if (!LongArgument(args[0], timeout)) return DISP_E_TYPEMISMATCH;
      code = closed ? OPOS_E_CLOSED : service_->ClaimDevice(timeout);
      line = "ClaimDevice(" + N(timeout) + ")";
      break;
    }
    case cash_dispid::kReleaseDevice:
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      code = closed ? OPOS_E_CLOSED : service_->ReleaseDevice();
      line = "ReleaseDevice()";
      break;
    case cash_dispid::kOpenDrawer:
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      code = closed ? OPOS_E_CLOSED : service_->OpenDrawer();
      line = "OpenDrawer()";
      break;
    case cash_dispid::kWaitForDrawerClose: {
      Long a[4];
      if (args.size() != 4) return DISP_E_BADPARAMCOUNT;
      // All four are converted before the service is called, so a wrong type in the last one
      // starts no wait.
      for (int i = 0; i < 4; ++i) {
        if (!LongArgument(args[i], a[i])) return DISP_E_TYPEMISMATCH;
      }
      code = closed ? OPOS_E_CLOSED : service_->WaitForDrawerClose(a[0], a[1], a[2], a[3]);
      line = "WaitForDrawerClose(" + N(a[0]) + "," + N(a[1]) + "," + N(a[2]) + "," + N(a[3]) + ")";
      break;
    }
    default: return DISP_E_MEMBERNOTFOUND;
  }
  // An OPOS failure still returns S_OK here: a time-out puts 112 in result. The DISP_E returns
  // above skip this line and leave no trace.
  return AnswerCall(line, code, result);
}

}  // namespace opos
