// SPDX-License-Identifier: Apache-2.0
// The resource script reader of the dialog framework (dialog templates, strings, icons, bitmaps):
// any text is read or refused with a ResourceError naming the line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dialog/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    dlg::ResourceSet::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.rc");
  } catch (const dlg::ResourceError&) {
  }
  return 0;
}
