// SPDX-License-Identifier: Apache-2.0
// The virtual printer's ESC/POS interpreter: any byte stream prints, or is noted in the side report,
// within the receipt's bounds of memory and time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "opos/vprinter/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the printer: 80 or 58 mm paper, starting in single- or double-byte mode.
  vprinter::PrinterOptions options;
  if (size > 0) {
    options.paper_mm = data[0] & 1 ? 58 : 80;
    options.double_byte = data[0] & 2;
    ++data, --size;
  }
  vprinter::RenderBytes(std::string_view(reinterpret_cast<const char*>(data), size), options);
  return 0;
}
