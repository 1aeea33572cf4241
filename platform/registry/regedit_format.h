// SPDX-License-Identifier: Apache-2.0
// The REGEDIT4 text form of a hive, as the registry editor imports and exports it:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Example]
//   @="default value"
//   "Text"="a \"quoted\" \\ text"
//   "Number"=dword:0000002a
//   "Bytes"=hex:01,02,ff
//   "Other"=hex(7):41,00,00
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Gone]
//   "Removed"=-
//
// A REG_SZ value is written in the short "text" form only when its bytes are a text followed by exactly
// one NUL and hold no NUL, CR or LF; a REG_DWORD only when it has exactly 4 bytes; every other value is
// written as hex so that its type and bytes come back exactly.
//
// Texts and names are in the ANSI code page (GBK); a lead byte and the byte after it are one character.
// A lead byte with no second byte (at the end of a name or text, or before a 0x7F byte) is written
// followed by the byte 0x7F, which never follows a lead byte in GBK text, so that it cannot join the
// closing quote or backslash after it: every byte string a program stores reads back exactly. A 0x7F
// after a lead byte anywhere else is read as a byte of the name or text.
//
// Changes are appended to the file as records between two comment lines, "; change" and "; end"; a
// reader applies a record only once its "; end" line is complete, so a record cut short by a crash is
// ignored (the next writer cuts it off).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/hive.h"

namespace tillkit::registry {

inline constexpr std::string_view kRegeditHeader = "REGEDIT4\n\n";
inline constexpr std::string_view kChangeBegin = "; change";
inline constexpr std::string_view kChangeEnd = "; end";

struct ParseOutcome {
  bool ok = true;
  std::string error;     // what is wrong, without the place
  std::size_t line = 0;  // 1-based line of the error
  // Offset just past the last complete content applied (a torn record or unterminated marker line
  // after it is not applied).
  std::size_t consumed = 0;
  std::size_t lines_consumed = 0;  // lines before `consumed`
  // Offset of the first change record (where the compacted base ends), or npos.
  std::size_t first_change = std::string_view::npos;
};

// Reads text (a whole file when offset is 0, else the bytes appended after `offset`) and applies it to
// hive. root_name is the hive's root ("HKEY_LOCAL_MACHINE"); a key under any other root is an error.
// first_line is the line number of text[0]. On an error nothing after the last complete change record
// may be trusted; the caller discards the hive.
ParseOutcome ParseRegedit(std::string_view text, std::size_t offset, std::size_t first_line,
                          std::string_view root_name, Hive& hive);

// The whole hive in REGEDIT4 form: the header, then every key in name order with its values.
std::string SerializeHive(const Hive& hive, std::string_view root_name);

// One change record holding the ops.
std::string SerializeChange(const std::vector<HiveOp>& ops, std::string_view root_name);

}  // namespace tillkit::registry
