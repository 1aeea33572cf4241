// SPDX-License-Identifier: Apache-2.0
// The operations of the `reg` console tool, with the messages and exit codes of Windows' reg.exe:
// 0 when the operation completed, 1 when it failed or was cancelled.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/registry/reg_file.h"
#include "platform/win_types.h"

namespace tillkit::reg {

// A key named on the command line: its root and the path below it (GBK).
struct KeyName {
  HKEY root;
  std::string root_name;  // HKEY_LOCAL_MACHINE, ...
  std::string path;       // below the root, possibly empty
  std::string full() const { return path.empty() ? root_name : root_name + "\\" + path; }
};

// HKLM\..., HKEY_LOCAL_MACHINE\..., HKCU, HKCR (any case); nullopt for any other root or a remote key.
std::optional<KeyName> ParseKeyName(const std::string& text);

// Where the tool reads answers to its (Yes/No) questions and writes its output.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// The value a command names: /v NAME, /ve (the default value), or none.
struct ValueChoice {
  bool given = false;
  std::string name;  // GBK; empty for /ve
};

int Query(Console& console, const KeyName& key, const ValueChoice& value, bool recursive);
int Add(Console& console, const KeyName& key, const ValueChoice& value,
        const std::string& type_name, const std::optional<std::string>& data, bool force);
int Delete(Console& console, const KeyName& key, const ValueChoice& value, bool all_values,
           bool force);
int Import(Console& console, const std::string& file);
int Export(Console& console, const KeyName& key, const std::string& file,
           registry::RegFileFormat format, bool overwrite);

}  // namespace tillkit::reg
