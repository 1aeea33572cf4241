// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/line_composer.h"

#include <algorithm>

namespace vprinter {

// Collects the pieces of one line, then paints them in a single pass. AddGlyph and AddPicture work
// out a piece's box and pass it to Place, which moves the cursor and grows the line's extent. Draw
// stands each piece on the shared bottom, so it needs the height of the complete line.
void LineComposer::AddGlyph(const Bitmap* glyph, int advance, const TextStyle& style) {
  Place({glyph, {}, cursor_, advance * style.scale_x, glyph->height() * style.scale_y, style});
}

void LineComposer::AddPicture(Bitmap picture, int advance, const TextStyle& style) {
  const int h = picture.height();
  Place({nullptr, std::move(picture), cursor_, advance, h, style});
}

void LineComposer::Place(Piece piece) {
  cursor_ = piece.x + piece.width;
  // set_cursor can move the cursor back, so the right edge keeps its furthest value.
  right_ = std::max(right_, cursor_);
  height_ = std::max(height_, piece.height);
  pieces_.push_back(std::move(piece));
}

void LineComposer::Clear() {
  pieces_.clear();
  cursor_ = height_ = right_ = 0;
}

namespace {

// A glyph magnified sx × sy, emphasized by burning each dot's right neighbour too; ink 0 draws white.
void DrawGlyph(Bitmap& band, const Bitmap& g, int left, int top, const TextStyle& s, uint8_t ink) {
  const int sx = s.scale_x, sy = s.scale_y;
  for (int gy = 0; gy < g.height(); ++gy) {
    const uint8_t* src = g.Row(gy);
    for (int gx = 0; gx < g.width(); ++gx) {
      const bool on = src[gx] || (s.emphasized && gx > 0 && src[gx - 1]);
      if (on) band.Fill(left + gx * sx, top + gy * sy, sx, sy, ink);
    }
    // The last column burns one column outside the glyph: 12 dots wide at scale 2, it inks dots 24
    // and 25.
    if (s.emphasized && src[g.width() - 1])
      band.Fill(left + g.width() * sx, top + gy * sy, sx, sy, ink);
  }
}

}  // namespace

void LineComposer::Draw(Bitmap& band, int left, int top) const {
  const int bottom = top + height_;
  for (const Piece& p : pieces_) {
    const int x = left + p.x, y = bottom - p.height;
    if (p.style.reverse) band.Fill(x, y, p.width, p.height);
    const uint8_t ink = p.style.reverse ? 0 : 1;
    if (p.glyph) {
      DrawGlyph(band, *p.glyph, x, y, p.style, ink);
    } else if (ink) {
      band.Draw(p.picture, x, y);
    } else {
      // Only the picture's inked dots are cleared from the filled box, clipped at the band's right
      // and bottom edges.
      for (int r = 0; r < p.picture.height(); ++r)
        for (int c = 0; c < p.picture.width(); ++c)
          if (p.picture.at(c, r) && x + c < band.width() && y + r < band.height())
            band.set(x + c, y + r, 0);
    }
    if (p.style.underline && !p.style.reverse)
      band.Fill(x, bottom - p.style.underline, p.width, p.style.underline);
  }
}

}  // namespace vprinter
