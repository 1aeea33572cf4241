// SPDX-License-Identifier: Apache-2.0
// ESC p, the cash drawer kick pulse. The OPOS cash drawer and the CUPS filters both kick the drawer
// through the printer, so this lives apart from the rest of the ESC/POS writer: the filters link it
// alone, without the barcode and picture code.
#pragma once

#include <string>

namespace opos::escpos {

// ESC p m t1 t2: the drawer kick pulse on connector pin 2 (m 0) or pin 5 (m 1), on for t1 and off
// for t2 units of 2 ms. Times are rounded to units and kept within 1-255 units.
std::string DrawerKickCommand(bool pin5, int on_ms, int off_ms);

}  // namespace opos::escpos
