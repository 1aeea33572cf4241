// SPDX-License-Identifier: Apache-2.0
// The command line of the printer user interface entry, as rundll32 hands it on:
//   printui.dll,PrintUIEntry /p /n "PRINTER"
// /p opens the printer's property sheet, /n names the printer. The stand-in knows this one request.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct PrintUIRequest {
  std::string printer;  // GBK
};

// The request of the arguments after "DLL,Entry" (already split by Windows rules, GBK), or nothing
// when they are not /p with /n and a name.
std::optional<PrintUIRequest> ParsePrintUIEntry(const std::vector<std::string>& args);

// Whether the first argument names the printer user interface entry, "printui.dll,PrintUIEntry"
// (without regard to case, the ".dll" optional, as rundll32 takes it).
bool IsPrintUIEntry(const std::string& dll_and_entry);
