// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/drawer_kick.h"

#include <algorithm>

namespace opos::escpos {

namespace {

// Builds the five-byte drawer pulse command, turning both times from milliseconds into units that
// fit one byte.
constexpr int kKickMsPerUnit = 2, kKickMostUnits = 255;

}  // namespace

std::string DrawerKickCommand(bool pin5, int on_ms, int off_ms) {
  const auto units = [](int ms) {
    // Odd times round up: 99 ms gives 50 units. 0 ms becomes 1 unit and 600 ms is held at 255.
    return static_cast<char>(std::clamp((ms + 1) / kKickMsPerUnit, 1, kKickMostUnits));
  };
  return std::string{'\x1b', 'p', pin5 ? '\x01' : '\x00', units(on_ms), units(off_ms)};
}

}  // namespace opos::escpos
