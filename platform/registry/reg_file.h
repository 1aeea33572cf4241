// SPDX-License-Identifier: Apache-2.0
// Registry script files as Windows' registry editor and `reg export` write them, for moving keys
// between a Windows system and the kit:
//
// - "Windows Registry Editor Version 5.00", in UTF-16LE with a byte-order mark. Texts are Unicode;
//   the data of hex(1), hex(2) and hex(7) values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are UTF-16LE
//   bytes.
// - REGEDIT4, in the ANSI code page (GBK here), hex(1)/hex(2)/hex(7) data as ANSI bytes.
//
// Reading gives the operations of the file with names, texts and the data of string types in the
// layer's ANSI code page (GBK), every other value's bytes as written. This reader takes outside
// input: it accepts any bytes and answers with the operations or the first error and its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/hive.h"

namespace tillkit::registry {

enum class RegFileFormat { kUnicode, kRegedit4 };

struct RegFileOp {
  HiveOp::Kind kind;
  std::string root;  // HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT
  KeyPath path;      // below the root, in GBK
  RegValue value;    // SetValue: the value; DeleteValue: its name (GBK)
  std::size_t line;  // where the file says it
};

struct RegFileContent {
  bool ok = true;
  bool not_a_script = false;  // the file does not begin with either header
  std::string error;          // what is wrong (ok == false)
  std::size_t line = 0;       // 1-based line of the error
  RegFileFormat format = RegFileFormat::kUnicode;
  std::vector<RegFileOp> ops;
};

// Reads a registry script from its bytes (the fuzz entry point).
RegFileContent ParseRegFile(std::string_view bytes);

// One key of an export: its full name ("HKEY_LOCAL_MACHINE\\SOFTWARE\\...", GBK) and its values.
struct RegFileKey {
  std::string name;
  std::vector<RegValue> values;
};

// The bytes of a registry script holding the keys in the order given, with CR LF line ends, as
// Windows writes it. A text that cannot be written in the format's text form is written as hex.
std::string WriteRegFile(const std::vector<RegFileKey>& keys, RegFileFormat format);

}  // namespace tillkit::registry
