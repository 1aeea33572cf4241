// SPDX-License-Identifier: Apache-2.0
// Pictures and PDFs as web pages send them to the print service (printd/picture): read as a picture
// and as a PDF, rendered on a narrow paper, dithered and encoded, or refused. The first byte picks the
// paper's width and the options. A refusal says why and leaves the output alone; what prints is
// never wider than the paper nor longer than the tallest picture.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "opos/escpos/bmp_picture.h"
#include "printd/picture/picture.h"

using namespace printd;

namespace {

// Every GS v 0 band of `bytes` fits the paper; the rows they hold in all.
long RasterRows(const std::string& bytes, int paper_dots) {
  long rows = 0;
  for (std::size_t i = 0; (i = bytes.find("\x1dv0", i)) != std::string::npos;) {
    if (i + 8 > bytes.size()) __builtin_trap();
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const int x = b(4) | b(5) << 8, y = b(6) | b(7) << 8;
    if (x > (paper_dots + 7) / 8 || y == 0) __builtin_trap();
    rows += y;
    i += 8 + static_cast<std::size_t>(x) * y;
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t knobs = data[0];
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  PictureOptions options;
  options.paper_dots = 8 + (knobs & 7) * 9;  // 8 to 71 dots: cheap to render, odd widths included
  options.document = (knobs & 8) == 0;
  options.rotation = (knobs >> 4 & 3) * 90;
  options.tone = knobs & 64 ? PictureTone::Threshold : PictureTone::Dither;
  options.scale_content = (knobs & 128) == 0;
  options.smooth = (knobs & 0x21) != 0x21;
  if (knobs & 0x80) options.source_dpi = 50 + knobs % 300;
  for (const PictureKind kind : {PictureKind::Image, PictureKind::Pdf}) {
    std::string out = "kept", error;
    if (!PictureToEscPos(file, kind, options, out, error)) {
      if (error.empty() || out != "kept")
        __builtin_trap();  // a refusal says why and prints nothing
      continue;
    }
    if (RasterRows(out.substr(4), options.paper_dots) > opos::escpos::kMaxPictureHeightDots)
      __builtin_trap();
    if (knobs & 4) {
      std::vector<tillkit::print::PageImage> pages;
      if (!PictureToPages(file, kind, options, pages, error))
        __builtin_trap();  // the same receipt both ways
      for (const auto& page : pages) {
        if (page.width() != options.paper_dots ||
            page.height() > opos::escpos::kMaxPictureHeightDots)
          __builtin_trap();
      }
    }
  }
  return 0;
}
