// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/raster.h"

#include <algorithm>

namespace opos::escpos {

// Holds a picture as packed rows and turns it into printer commands in two forms. set() and at()
// both skip dots outside the picture, so code that walks past an edge reads white. RasterBands
// copies the packed rows out as they are, while ColumnStrips collects vertical bytes dot by dot
// through at(). An empty picture gives no bytes in either form.
RasterImage::RasterImage(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      bytes_(static_cast<std::size_t>(row_bytes()) * height_, 0) {}

bool RasterImage::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  // Dot x = 10 is in byte 1 of its row under mask 0x20.
  return bytes_[static_cast<std::size_t>(y) * row_bytes() + x / 8] & (0x80 >> (x % 8));
}

void RasterImage::set(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  bytes_[static_cast<std::size_t>(y) * row_bytes() + x / 8] |=
      static_cast<std::uint8_t>(0x80 >> (x % 8));
}

RasterImage RasterImage::ShiftedRight(int left) const {
  if (left <= 0) return *this;
  RasterImage out(width_ + left, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (at(x, y)) out.set(x + left, y);
  return out;
}

std::string RasterBands(const RasterImage& image) {
  std::string out;
  if (image.empty()) return out;
  const int row_bytes = image.row_bytes();
  // 72 bytes a row give 4096 / 72 = 56 rows; the lower bound of 1 keeps the loop moving when a
  // single row exceeds the band.
  const int band_rows = std::clamp(kBandBytes / row_bytes, 1, 255);
  for (int top = 0; top < image.height(); top += band_rows) {
    const int rows = std::min(band_rows, image.height() - top);
    out += "\x1d\x76\x30";
    out += '\0';
    out += static_cast<char>(row_bytes & 0xFF);
    out += static_cast<char>(row_bytes >> 8);
    out += static_cast<char>(rows & 0xFF);
    out += static_cast<char>(rows >> 8);
    const auto* first = image.bytes().data() + static_cast<std::size_t>(top) * row_bytes;
    out.append(reinterpret_cast<const char*>(first), static_cast<std::size_t>(rows) * row_bytes);
  }
  return out;
}

std::string ColumnStrips(const RasterImage& image, int restore_spacing) {
  std::string out;
  if (image.empty()) return out;
  // A line feed of exactly one strip's height leaves no white gap between strips.
  out += "\x1b\x33";
  out += static_cast<char>(24);
  for (int top = 0; top < image.height(); top += 24) {
    out += "\x1b\x2a\x21";
    out += static_cast<char>(image.width() & 0xFF);
    out += static_cast<char>(image.width() >> 8);
    for (int x = 0; x < image.width(); ++x)
      for (int b = 0; b < 3; ++b) {
        std::uint8_t bits = 0;
        // With 30 rows the second strip covers rows 24 to 47; at() gives white from row 30 on.
        for (int bit = 0; bit < 8; ++bit)
          if (image.at(x, top + b * 8 + bit)) bits |= static_cast<std::uint8_t>(0x80 >> bit);
        out += static_cast<char>(bits);
      }
    out += '\n';
  }
  out += "\x1b\x33";
  out += static_cast<char>(std::clamp(restore_spacing, 0, 255));
  return out;
}

}  // namespace opos::escpos
