// SPDX-License-Identifier: Apache-2.0
// A black-and-white picture in printer dots and the ESC/POS commands that print it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace opos::escpos {

// Rows of dots, 1 = black, packed 8 to a byte with the leftmost dot in the highest bit (the order of
// GS v 0).
class RasterImage {
 public:
  RasterImage() = default;
  RasterImage(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int row_bytes() const { return (width_ + 7) / 8; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  bool at(int x, int y) const;
  void set(int x, int y);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // The picture with `left` white columns before it (placing it across the line).
  RasterImage ShiftedRight(int left) const;

  bool operator==(const RasterImage&) const = default;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// GS v 0 in bands of at most kBandBytes bytes of data each (and 1 to 255 rows): cheap printers
// overrun their receive buffer on tall single images.
constexpr int kBandBytes = 4096;
std::string RasterBands(const RasterImage& image);

// ESC * 33 (24-dot double density) strips, each followed by LF with the line spacing at 24 dots;
// the spacing is set back to restore_spacing afterwards. This form also prints in page mode.
std::string ColumnStrips(const RasterImage& image, int restore_spacing);

}  // namespace opos::escpos
