// SPDX-License-Identifier: Apache-2.0
#include "nerolf/drawer_command.h"

#include <ostream>

#include "opos/control/cash_drawer_control.h"
#include "platform/automation/control_classes.h"
#include "platform/automation/events.h"

namespace nerolf {
namespace {

using opos::cash_dispid::kCapStatus;
using opos::cash_dispid::kClaimDevice;
using opos::cash_dispid::kClose;
using opos::cash_dispid::kDeviceEnabled;
using opos::cash_dispid::kDrawerOpened;
using opos::cash_dispid::kOpen;
using opos::cash_dispid::kOpenDrawer;
using opos::cash_dispid::kResultCode;
using opos::cash_dispid::kResultCodeExtended;
using opos::cash_dispid::kWaitForDrawerClose;

// Runs one cash drawer request through late-bound calls to the CashDrawer control. Drawer wraps
// the control's Invoke, and RunDrawerRequest takes it through Open, ClaimDevice and DeviceEnabled
// before the requested action. Return values of the calls are not used: Report reads ResultCode
// after a step, prints it and decides whether the next step runs. Drawer only borrows the control
// and the stream, so both must outlive it.
class Drawer {
 public:
  Drawer(IDispatch& control, std::ostream& out) : control_(control), out_(out) {}
  LONG Call(DISPID id, std::vector<VARIANT> args) {
    DISPPARAMS params{std::move(args)};
    VARIANT v;
    control_.Invoke(id, DISPATCH_METHOD, params, &v);
    return v.lVal;
  }
  LONG Get(DISPID id) {
    DISPPARAMS none;
    VARIANT v;
    control_.Invoke(id, DISPATCH_PROPERTYGET, none, &v);
    // Automation's true is -1, so a boolean is turned into 1 or 0 before it is returned as a LONG.
    return v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : v.lVal;
  }
  void Put(DISPID id, LONG value) {
    DISPPARAMS params{{VARIANT::Bool(value)}};
    control_.Invoke(id, DISPATCH_PROPERTYPUT, params, nullptr);
  }
  // Prints the step's ResultCode (and ResultCodeExtended when set); true when it succeeded.
  bool Report(const char* step) {
    const LONG code = Get(kResultCode);
    out_ << step << ": ResultCode " << code;
    // ResultCodeExtended is read after each step but printed only beside a nonzero ResultCode.
    if (const LONG extended = Get(kResultCodeExtended); code != 0 && extended != 0)
      out_ << ", ResultCodeExtended " << extended;
    out_ << '\n';
    return code == 0;
  }

 private:
  IDispatch& control_;
  std::ostream& out_;
};

}  // namespace

int RunDrawerRequest(const DrawerRequest& request, std::ostream& out) {
  std::unique_ptr<IDispatch> control;
  if (FAILED(CreateControlInstance(opos::kCashDrawerClassId, control))) {
    out << "The OPOS CashDrawer control is not installed.\n";
    return 1;
  }
  Drawer drawer(*control, out);
  bool ok = false;
  drawer.Call(kOpen, {VARIANT::String(AnsiToBstr(request.ldn))});
  if (drawer.Report("Open")) {
    drawer.Call(kClaimDevice, {VARIANT::Long(500)});
    if (drawer.Report("ClaimDevice")) {
      drawer.Put(kDeviceEnabled, 1);
      if (drawer.Report("DeviceEnabled")) {
        if (request.action == "open") {
          drawer.Call(kOpenDrawer, {});
          ok = drawer.Report("OpenDrawer");
        } else if (request.action == "status") {
          // Without CapStatus, DrawerOpened is not read; the exit code then rests on the
          // ResultCode reported below.
          if (!drawer.Get(kCapStatus))
            out << "The drawer's state cannot be seen on this port.\n";
          else
            out << (drawer.Get(kDrawerOpened) ? "The drawer is open.\n"
                                              : "The drawer is closed.\n");
          ok = drawer.Report("DrawerOpened");
        } else {
          // Any action other than "open" and "status" lands here. The seconds become milliseconds:
          // the default 30 is passed as 30000.
          drawer.Call(kWaitForDrawerClose, {VARIANT::Long(request.wait_seconds * 1000),
                                            VARIANT::Long(0), VARIANT::Long(0), VARIANT::Long(0)});
          ok = drawer.Report("WaitForDrawerClose");
          out << (ok ? "The drawer is closed.\n" : "The drawer was not closed in time.\n");
        }
      }
    }
  }
  automation::DeliverPendingEvents();  // the drawer's events reach the trace
  // Reached from every step, failed or not, once the control exists. Its own ResultCode is neither
  // printed nor counted in the exit code.
  drawer.Call(kClose, {});
  return ok ? 0 : 1;
}

}  // namespace nerolf
