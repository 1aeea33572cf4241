// SPDX-License-Identifier: Apache-2.0
// The line being filled: characters and bit images placed side by side, printed as one band of rows
// when the line ends. Pieces stand on a common bottom line, as the printer aligns mixed sizes.
#pragma once

#include "opos/vprinter/bitmap.h"

#include <vector>

namespace vprinter {

struct TextStyle {
  int scale_x = 1, scale_y = 1;  // GS ! / ESC ! magnification, 1–8
  bool emphasized = false;       // ESC E / ESC G / ESC ! bit 3
  int underline = 0;             // dots, 0–2
  bool reverse = false;          // GS B: white on black
};

class LineComposer {
 public:
  // A character: `glyph` must outlive the line (glyphs are kept by the rasterizer). `advance` is the
  // cell width plus right spacing, before magnification.
  void AddGlyph(const Bitmap* glyph, int advance, const TextStyle& style);
  // A picture that belongs to the line (ESC * column images, rotated characters).
  void AddPicture(Bitmap picture, int advance, const TextStyle& style);

  bool empty() const { return pieces_.empty(); }
  int cursor() const { return cursor_; }
  void set_cursor(int x) { cursor_ = x; }
  // Width the next piece would take, for wrapping decisions.
  static int AdvanceOf(int advance, const TextStyle& style) { return advance * style.scale_x; }
  int height() const { return height_; }
  // Right edge of the content, which alignment centres or right-aligns.
  int ContentWidth() const { return right_; }

  // Draws the line into `band` (at least height() rows), content starting at column `left`.
  void Draw(Bitmap& band, int left, int top) const;
  void Clear();

 private:
  struct Piece {
    const Bitmap* glyph;  // null: `picture` holds the dots
    Bitmap picture;
    int x, width, height;
    TextStyle style;
  };
  void Place(Piece piece);

  std::vector<Piece> pieces_;
  int cursor_ = 0, height_ = 0, right_ = 0;
};

}  // namespace vprinter
