// SPDX-License-Identifier: Apache-2.0
// The printer's real-time status (DLE EOT 1): whether something that answers like an ESC/POS
// printer is on the line, and whether it is on line.
#pragma once

#include <string>

#include "opos/escpos/drawer_kick.h"
#include "opos/opos_codes.h"

namespace opos::escpos {

// Every real-time status answer has bits 1 and 4 set and bits 0 and 7 clear; an online printer
// with paper, its cover closed and nothing else to tell answers with these bits alone.
inline constexpr unsigned char kStatusAnswerMask = 0x93;
inline constexpr unsigned char kStatusFixedBits = 0x12;

// Whether a byte can be an answer to a real-time status request.
constexpr bool IsStatusAnswer(unsigned char b) {
  return (b & kStatusAnswerMask) == kStatusFixedBits;
}

// DLE EOT 1: transmit the printer status.
inline const std::string kPrinterStatusQuery = std::string("\x10\x04\x01", 3);

// What the answer byte says: OPOS_SUCCESS for a printer on line, OPOS_E_OFFLINE for one off line
// (bit 3), OPOS_E_NOHARDWARE for a byte that is no status answer (bits 1 and 4 set, 0 and 7 clear).
Status InterpretPrinterStatus(unsigned char answer);

}  // namespace opos::escpos
