// SPDX-License-Identifier: Apache-2.0
#include "raster_test_pages.h"

#include <algorithm>
#include <cstring>

namespace rastertotill::testing {
namespace {

ssize_t Append(void* ctx, unsigned char* buffer, size_t length) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(buffer), length);
  return static_cast<ssize_t>(length);
}

}  // namespace

std::string WriteRaster(const std::vector<RasterPage>& pages) {
  std::string bytes;
  cups_raster_t* raster = cupsRasterOpenIO(Append, &bytes, CUPS_RASTER_WRITE_COMPRESSED);
  for (const RasterPage& page : pages) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    const unsigned colours = page.space == CUPS_CSPACE_RGB ? 3 : 1;
    h.HWResolution[0] = h.HWResolution[1] = 203;
    h.cupsWidth = static_cast<unsigned>(page.width);
    h.cupsHeight = static_cast<unsigned>(page.height);
    h.cupsBitsPerColor = page.bits;
    h.cupsBitsPerPixel = page.bits * colours;
    h.cupsBytesPerLine =
        page.bytes_per_line ? page.bytes_per_line : (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = page.space;
    h.cupsNumColors = colours;
    // The enum fields are written as raw numbers, so that a test can give values outside the enums.
    std::memcpy(&h.CutMedia, &page.cut_media, sizeof(unsigned));
    if (page.raw_color_space)
      std::memcpy(&h.cupsColorSpace, &*page.raw_color_space, sizeof(unsigned));
    h.PageSize[0] = static_cast<unsigned>(page.width * 72 / 203);
    h.PageSize[1] = static_cast<unsigned>(page.height * 72 / 203);
    cupsRasterWriteHeader2(raster, &h);
    const bool white = page.space != CUPS_CSPACE_K;
    std::vector<unsigned char> line(h.cupsBytesPerLine);
    for (int y = 0; y < page.height; ++y) {
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < page.width; ++x) {
        const bool ink = page.ink && page.ink(x, y);
        if (page.bits == 1) {
          if (static_cast<unsigned>(x / 8) >= h.cupsBytesPerLine) break;
          if (ink != white)
            line[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
        } else {
          // Eight bits: a dark or light grey rather than the extremes, as rendered pages have.
          const unsigned char value = ink != white ? 200 : 30;
          for (unsigned c = 0; c < colours; ++c) {
            const std::size_t at = static_cast<std::size_t>(x) * colours + c;
            if (at < line.size()) line[at] = value;
          }
        }
      }
      cupsRasterWritePixels(raster, line.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  return bytes;
}

RasterPage ReceiptPage(int width, int height) {
  RasterPage page;
  page.width = width;
  page.height = height;
  const int content_end = height * 3 / 4;
  page.ink = [width, content_end](int x, int y) {
    if (y >= content_end) return false;
    if (y < 120) return x > width / 4 && x < width * 3 / 4 && ((x / 6) + (y / 6)) % 3 != 0;  // logo
    if (y % 400 == 200) return true;  // a rule
    const int line = (y - 120) % 32;  // 24 rows of text, 8 of space
    if (line >= 24) return false;
    const int column = x % 12;  // characters 12 dots wide with a gap
    return column < 10 && ((x * 7 + y * 13) % 5 < 2);
  };
  return page;
}

}  // namespace rastertotill::testing
