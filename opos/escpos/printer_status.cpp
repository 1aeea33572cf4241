// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/printer_status.h"

namespace opos::escpos {

// Tests the fixed bits before bit 3: 0xFF gives OPOS_E_NOHARDWARE, 0x1A gives OPOS_E_OFFLINE and
// 0x12 success.
Status InterpretPrinterStatus(unsigned char answer) {
  if (!IsStatusAnswer(answer)) return Status::Error(OPOS_E_NOHARDWARE);
  if (answer & 0x08) return Status::Error(OPOS_E_OFFLINE);
  return Status::Ok();
}

}  // namespace opos::escpos
