// SPDX-License-Identifier: Apache-2.0
// A printed page as the printer makes it: dots across and down at the printer's resolution, each
// with ink or without. What the GDI layer draws and the spooler keeps and sends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tillkit::print {

class PageImage {
 public:
  PageImage() = default;
  PageImage(int width, int height, int dpi)
      : width_(width),
        height_(height),
        dpi_(dpi),
        dots_(static_cast<std::size_t>(width) * height, 0) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int dpi() const { return dpi_; }

  bool ink(int x, int y) const { return dots_[Index(x, y)] != 0; }
  void set(int x, int y, bool ink) { dots_[Index(x, y)] = ink ? 1 : 0; }
  // Sets the dots of a rectangle, clipped to the page.
  void Fill(int left, int top, int right, int bottom, bool ink) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    if (right <= left) return;
    for (int y = top; y < bottom; ++y)
      std::fill_n(dots_.begin() + static_cast<long>(Index(left, y)), right - left, ink ? 1 : 0);
  }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Row y packed one bit a dot, leftmost dot in the highest bit, 1 = ink (the order of GS v 0).
  void PackRow(int y, std::uint8_t* out) const {
    std::fill_n(out, (width_ + 7) / 8, 0);
    const std::uint8_t* row = dots_.data() + Index(0, y);
    for (int x = 0; x < width_; ++x) {
      if (row[x]) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_ = 0, height_ = 0, dpi_ = 203;
  std::vector<std::uint8_t> dots_;
};

}  // namespace tillkit::print
