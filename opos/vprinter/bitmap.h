// SPDX-License-Identifier: Apache-2.0
// A one-bit picture stored one byte per dot (1 = ink), the working surface of the renderer.
// A byte per dot keeps blits, scaling and rotation simple and fast at receipt sizes; rows are packed
// to bits only when they leave the renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vprinter {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height)
      : width_(width), height_(height), dots_(size_t(width) * height, 0) {}
  // Takes over rows of `width` dots laid end to end (a partial last row is dropped).
  Bitmap(int width, std::vector<uint8_t>&& dots)
      : width_(width),
        height_(width > 0 ? int(dots.size() / size_t(width)) : 0),
        dots_(std::move(dots)) {
    dots_.resize(size_t(width_) * height_);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  uint8_t at(int x, int y) const { return dots_[size_t(y) * width_ + x]; }
  void set(int x, int y, uint8_t ink = 1) { dots_[size_t(y) * width_ + x] = ink; }
  const uint8_t* Row(int y) const { return dots_.data() + size_t(y) * width_; }
  uint8_t* Row(int y) { return dots_.data() + size_t(y) * width_; }

  // Ink of src is added at (dx, dy); parts outside this bitmap are clipped.
  void Draw(const Bitmap& src, int dx, int dy);
  void Fill(int x, int y, int w, int h, uint8_t ink = 1);
  void Invert(int x, int y, int w, int h);
  void Clear();
  bool HasInk() const;
  // Number of dots with ink in [x0, x1) × [y0, y1), clipped.
  int InkIn(int x0, int y0, int x1, int y1) const;

  Bitmap Scaled(int sx, int sy) const;
  Bitmap RotatedClockwise() const;
  Bitmap RotatedCounterclockwise() const;
  Bitmap RotatedHalfTurn() const;
  // Emphasis as thermal heads do it: each dot also burns the dot to its right, one dot wider.
  Bitmap Emphasized() const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> dots_;
};

}  // namespace vprinter
