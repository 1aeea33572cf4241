// SPDX-License-Identifier: Apache-2.0
// The control's trace: with TILLKIT_OPOS_TRACE=FILE each call appends one line to FILE:
//
//   PrintNormal(2,"\x1b|cA\x1b|2CQ-Line Printer\n") = 0      a method, its arguments and result
//   DeviceEnabled := 1                                        a property set (" = N" when it failed)
//   RecLineChars -> 42                                        a property read
//
// Strings are C-escaped (\n \r \t \\ \"; other bytes below 0x20 or from 0x7f as \xHH). A failed call
// ends in "  # " and the reason, when one is known. Lines are appended whole, so several processes
// may share one file.
#pragma once

#include <string>
#include <string_view>

namespace opos {

// The text in double quotes, escaped as above.
std::string TraceQuoted(std::string_view bytes);

// Appends line and a line feed to the trace file, when tracing is on.
void TraceLine(const std::string& line);

}  // namespace opos
