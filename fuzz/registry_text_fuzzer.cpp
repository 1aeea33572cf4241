// SPDX-License-Identifier: Apache-2.0
// The hive file reader (REGEDIT4 text with appended change records): any bytes are read or refused,
// and a tree that was read is written back in a form the reader reads again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry/hive.h"
#include "platform/registry/regedit_format.h"

using namespace tillkit::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Hive hive;
  const ParseOutcome read = ParseRegedit(text, 0, 1, "HKEY_LOCAL_MACHINE", hive);
  if (!read.ok) return 0;
  const std::string written = SerializeHive(hive, "HKEY_LOCAL_MACHINE");
  Hive again;
  if (!ParseRegedit(written, 0, 1, "HKEY_LOCAL_MACHINE", again).ok) __builtin_trap();
  if (SerializeHive(again, "HKEY_LOCAL_MACHINE") != written) __builtin_trap();
  return 0;
}
