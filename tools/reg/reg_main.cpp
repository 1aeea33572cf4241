// SPDX-License-Identifier: Apache-2.0
// reg: the console registry tool, with the command line of Windows' reg.exe, over the registry of
// the prefix (TILLKIT_PREFIX):
//
//   reg query KEY [/v NAME | /ve] [/s]
//   reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
//   reg import FILE
//   reg export KEY FILE [/y] [/regedit4]
//
// KEY is HKLM\..., HKCU\... or HKCR\... (or the roots' full names). Arguments arrive as UTF-8 and are
// taken into the ANSI code page (GBK); output is UTF-8. /regedit4 (the kit's own switch) writes the
// REGEDIT4 form in the ANSI code page instead of version 5.00 in UTF-16LE.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ansi_text.h"
#include "tools/reg/reg_commands.h"

namespace {

using tillkit::reg::Console;
using tillkit::reg::KeyName;
using tillkit::reg::ValueChoice;

int Usage(const std::string& operation) {
  std::cerr << "ERROR: Invalid syntax.\nType \"REG " << operation << (operation.empty() ? "" : " ")
            << "/?\" for usage.\n";
  return 1;
}

std::string Upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A switch is one of reg's switch names after / or -; any other argument (a file path such as
// /tmp/a.reg included) is positional.
bool IsSwitch(const std::string& arg) {
  static const char* const kSwitches[] = {"?", "V", "VE", "S", "T",
                                          "D", "F", "VA", "Y", "REGEDIT4"};
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  const std::string name = Upper(arg.substr(1));
  return std::any_of(std::begin(kSwitches), std::end(kSwitches),
                     [&](const char* s) { return name == s; });
}

constexpr const char* kHelp =
    "REG QUERY KEY [/v NAME | /ve] [/s]\n"
    "REG ADD KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  TYPE: REG_SZ, REG_MULTI_SZ (items separated by \\0), REG_EXPAND_SZ, REG_DWORD, REG_QWORD,\n"
    "        REG_BINARY (hex digits), REG_NONE\n"
    "REG DELETE KEY [/v NAME | /ve | /va] [/f]\n"
    "REG IMPORT FILE\n"
    "REG EXPORT KEY FILE [/y] [/regedit4]\n"
    "  KEY: [ROOT\\]SUBKEY with ROOT one of HKLM, HKCU, HKCR\n"
    "  /regedit4: write REGEDIT4 in the ANSI code page instead of version 5.00 in UTF-16LE\n"
    "Return codes: 0 success, 1 failure.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("");
  const std::string operation = Upper(args[0]);
  if (operation == "/?" || operation == "-?") {
    std::cout << kHelp;
    return 0;
  }
  static const std::vector<std::string> kOperations = {"QUERY", "ADD", "DELETE", "IMPORT",
                                                       "EXPORT"};
  if (std::find(kOperations.begin(), kOperations.end(), operation) == kOperations.end())
    return Usage("");

  // Positional arguments and switches; a switch that takes a value takes the next argument.
  std::vector<std::string> positional;
  ValueChoice value;
  std::optional<std::string> type, data;
  bool recursive = false, force = false, all_values = false, overwrite = false, regedit4 = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!IsSwitch(arg)) {
      positional.push_back(arg);
      continue;
    }
    const std::string name = Upper(arg.substr(1));
    auto take = [&](std::optional<std::string>& out) {
      if (i + 1 >= args.size() || out) return false;
      out = args[++i];
      return true;
    };
    std::optional<std::string> value_name;
    if (name == "?") {
      std::cout << kHelp;
      return 0;
    } else if (name == "V" && operation != "IMPORT" && operation != "EXPORT") {
      if (value.given || !take(value_name)) return Usage(operation);
      value.given = true;
      value.name = *value_name;
    } else if (name == "VE" && operation != "IMPORT" && operation != "EXPORT") {
      if (value.given) return Usage(operation);
      value.given = true;
    } else if (name == "S" && operation == "QUERY") {
      recursive = true;
    } else if (name == "T" && operation == "ADD") {
      if (!take(type)) return Usage(operation);
    } else if (name == "D" && operation == "ADD") {
      if (!take(data)) return Usage(operation);
    } else if (name == "F" && (operation == "ADD" || operation == "DELETE")) {
      force = true;
    } else if (name == "VA" && operation == "DELETE") {
      all_values = true;
    } else if (name == "Y" && operation == "EXPORT") {
      overwrite = true;
    } else if (name == "REGEDIT4" && operation == "EXPORT") {
      regedit4 = true;
    } else {
      return Usage(operation);
    }
  }
  if (all_values && value.given) return Usage(operation);
  const std::size_t wanted = operation == "EXPORT" ? 2 : 1;
  if (positional.size() != wanted) return Usage(operation);

  Console console{std::cin, std::cout, std::cerr};
  if (operation == "IMPORT") return tillkit::reg::Import(console, positional[0]);

  // Names and data into the ANSI code page.
  for (std::string* text : {&positional[0], &value.name, data ? &*data : nullptr}) {
    if (!text) continue;
    auto ansi = tillkit::Utf8ToAnsi(*text);
    if (!ansi) {
      std::cerr << "ERROR: \"" << *text
                << "\" holds a character the ANSI code page (GBK) cannot hold.\n";
      return 1;
    }
    *text = *ansi;
  }
  const std::optional<KeyName> key = tillkit::reg::ParseKeyName(positional[0]);
  if (!key) {
    std::cerr << "ERROR: Invalid key name.\nType \"REG " << operation << " /?\" for usage.\n";
    return 1;
  }
  if (operation == "QUERY") return tillkit::reg::Query(console, *key, value, recursive);
  if (operation == "ADD")
    return tillkit::reg::Add(console, *key, value, type.value_or(""), data, force);
  if (operation == "DELETE") return tillkit::reg::Delete(console, *key, value, all_values, force);
  return tillkit::reg::Export(console, *key, positional[1],
                              regedit4 ? tillkit::registry::RegFileFormat::kRegedit4
                                       : tillkit::registry::RegFileFormat::kUnicode,
                              overwrite);
}
