// SPDX-License-Identifier: Apache-2.0
// Windows bitmap files as SetBitmap reads them: decoded or refused, then scaled to the paper's
// width within the tallest picture printed, and dithered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "opos/escpos/bmp_picture.h"

using namespace opos::escpos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BmpResult bmp = DecodeBmp(std::string_view(reinterpret_cast<const char*>(data), size));
  if (bmp.outcome != BmpResult::Outcome::Ok) {
    if (bmp.error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  for (const int width : {bmp.image.width, 576, 37}) {
    if (width > 576 || ScaledHeight(bmp.image, width) > kMaxPictureHeightDots) continue;
    const RasterImage picture = Dither(ScaleToWidth(bmp.image, width));
    RasterBands(picture);
  }
  return 0;
}
