// SPDX-License-Identifier: Apache-2.0
#include "tools/printui/printui_entry.h"

#include <strings.h>

// Needs /p and exactly one /n with a name, in either order; an unknown word, a second /n or a
// missing name yields nothing. The word after /n is taken as the name whatever it is, so /n /p
// alone is refused for want of /p.
std::optional<PrintUIRequest> ParsePrintUIEntry(const std::vector<std::string>& args) {
  bool properties = false;
  std::optional<std::string> printer;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "/p") {
      properties = true;
    } else if (args[i] == "/n" && i + 1 < args.size() && !printer) {
      printer = args[++i];
    } else {
      return std::nullopt;
    }
  }
  if (!properties || !printer) return std::nullopt;
  return PrintUIRequest{*printer};
}

bool IsPrintUIEntry(const std::string& dll_and_entry) {
  // The split is at the first comma, and a space beside it makes the comparison fail.
  const std::size_t comma = dll_and_entry.find(',');
  if (comma == std::string::npos) return false;
  const std::string dll = dll_and_entry.substr(0, comma);
  const std::string entry = dll_and_entry.substr(comma + 1);
  return (::strcasecmp(dll.c_str(), "printui.dll") == 0 ||
          ::strcasecmp(dll.c_str(), "printui") == 0) &&
         ::strcasecmp(entry.c_str(), "PrintUIEntry") == 0;
}
