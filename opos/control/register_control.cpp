// SPDX-License-Identifier: Apache-2.0
// Makes the POSPrinter and CashDrawer controls known to the platform layer by its class id, as installing an ActiveX
// control registers it. Linked into a program as an object file, so the registration always runs.
#include "opos/control/cash_drawer_control.h"
#include "opos/control/pos_printer_control.h"
#include "platform/automation/control_classes.h"

namespace {

const bool kRegistered = [] {
  RegisterControlClass(opos::kPosPrinterClassId,
                       [] { return std::make_unique<opos::PosPrinterControl>(); });
  RegisterControlClass(opos::kCashDrawerClassId,
                       [] { return std::make_unique<opos::CashDrawerControl>(); });
  return true;
}();

}  // namespace
