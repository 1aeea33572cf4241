// SPDX-License-Identifier: Apache-2.0
// The OPOS service's receipt composer: PrintNormal data with escape sequences (and embedded data), and
// the raw bytes of DirectIO and the file transfer. Any data is printed or refused with an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opos/escpos/receipt_composer.h"

using namespace opos::escpos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the paper width and the rotation; the rest is the print data.
  PrinterLayout layout;
  std::uint8_t choice = 0;
  if (size > 0) choice = data[0], ++data, --size;
  layout.paper_dots = choice & 1 ? 384 : 576;
  ReceiptComposer composer(layout);
  RasterImage logo(64, 16);
  composer.StoreBitmap(1, logo, kAlignCenter);
  std::string error;
  static const opos::Long kRotations[] = {0x0001, 0x0101, 0x0102, 0x0103};
  if (choice & 6) composer.RotatePrint(kRotations[(choice >> 1) & 3], error);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto to_dots = [](long units) { return static_cast<int>(units); };
  if (choice & 8) {
    composer.Raw(text);
  } else {
    const opos::Status s = composer.PrintNormal(text, to_dots, error);
    if (!s.ok() && error.empty()) __builtin_trap();  // a refusal always says why
  }
  if (choice & 6) composer.RotatePrint(0x0001, error);
  composer.CutPaper(100, error);
  composer.TakeOutput();
  return 0;
}
