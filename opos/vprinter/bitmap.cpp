// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/bitmap.h"

#include <algorithm>

namespace vprinter {

// Works on the dots of a picture held one byte per dot. Operations on a rectangle first clip it to
// the bitmap, so positions partly or wholly outside are fine; the transforms leave their source
// unchanged and return a new bitmap. Draw ORs ink in, so blank source dots never erase what is
// already there.
void Bitmap::Draw(const Bitmap& src, int dx, int dy) {
  const int x0 = std::max(0, dx), x1 = std::min(width_, dx + src.width_);
  const int y0 = std::max(0, dy), y1 = std::min(height_, dy + src.height_);
  for (int y = y0; y < y1; ++y) {
    // With dx = -3, x0 is 0 and copying starts at source column 3.
    const uint8_t* s = src.Row(y - dy) + (x0 - dx);
    uint8_t* d = Row(y) + x0;
    for (int x = 0; x < x1 - x0; ++x) d[x] |= s[x];
  }
}

void Bitmap::Fill(int x, int y, int w, int h, uint8_t ink) {
  const int x0 = std::max(0, x), x1 = std::min(width_, x + w);
  const int y0 = std::max(0, y), y1 = std::min(height_, y + h);
  // Off to one side, x1 can be less than x0, and std::fill must not get a reversed range.
  for (int r = y0; r < y1; ++r)
    if (x1 > x0) std::fill(Row(r) + x0, Row(r) + x1, ink);
}

// The XOR relies on dots being exactly 0 or 1.
void Bitmap::Invert(int x, int y, int w, int h) {
  const int x0 = std::max(0, x), x1 = std::min(width_, x + w);
  const int y0 = std::max(0, y), y1 = std::min(height_, y + h);
  for (int r = y0; r < y1; ++r)
    for (int c = x0; c < x1; ++c) Row(r)[c] ^= 1;
}

void Bitmap::Clear() { std::fill(dots_.begin(), dots_.end(), 0); }

bool Bitmap::HasInk() const {
  return std::any_of(dots_.begin(), dots_.end(), [](uint8_t d) { return d != 0; });
}

int Bitmap::InkIn(int x0, int y0, int x1, int y1) const {
  x0 = std::max(0, x0);
  y0 = std::max(0, y0);
  x1 = std::min(width_, x1);
  y1 = std::min(height_, y1);
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += at(x, y) ? 1 : 0;
  return n;
}

Bitmap Bitmap::Scaled(int sx, int sy) const {
  if (sx == 1 && sy == 1) return *this;
  Bitmap out(width_ * sx, height_ * sy);
  for (int y = 0; y < height_; ++y) {
    uint8_t* d = out.Row(y * sy);
    const uint8_t* s = Row(y);
    for (int x = 0; x < width_; ++x)
      for (int k = 0; k < sx; ++k) d[x * sx + k] = s[x];
    // Each row is widened once, then copied to the sy - 1 rows below it.
    for (int k = 1; k < sy; ++k) std::copy(d, d + out.width_, out.Row(y * sy + k));
  }
  return out;
}

Bitmap Bitmap::RotatedClockwise() const {
  Bitmap out(height_, width_);
  // In a picture 24 high, dot (0, 0) lands at column 23, row 0.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.set(height_ - 1 - y, x, at(x, y));
  return out;
}

Bitmap Bitmap::RotatedCounterclockwise() const {
  Bitmap out(height_, width_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.set(y, width_ - 1 - x, at(x, y));
  return out;
}

Bitmap Bitmap::RotatedHalfTurn() const {
  Bitmap out(width_, height_);
  // Rows lie end to end without padding, so reversing the whole array flips both axes.
  std::reverse_copy(dots_.begin(), dots_.end(), out.dots_.begin());
  return out;
}

Bitmap Bitmap::Emphasized() const {
  // The extra column gives d[x + 1] room at the last dot.
  Bitmap out(width_ + 1, height_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < width_; ++x)
      if (s[x]) d[x] = d[x + 1] = 1;
  }
  return out;
}

}  // namespace vprinter
