// SPDX-License-Identifier: Apache-2.0
// What the encoder needs to know of the printer: the paper, the character cells, the cutter and the
// page-mode limit. All sizes in dots.
#pragma once

namespace opos::escpos {

// The printable width of 80 mm paper: 72 mm at 203 dots per inch, a whole number of bytes.
constexpr int kPaperDots80mm = 576;

struct PrinterLayout {
  int paper_dots = kPaperDots80mm;  // printable width of a line
  int line_spacing = 30;            // ESC 3 n
  bool cutter = true;
  int page_length_dots = 1600;  // the longest page of page mode (along the paper)
  int font = 0;                 // 0 font A (12 x 24), 1 font B (9 x 17)
};

// Character cells of the two fonts; a double-byte (GBK) character is two cells wide.
constexpr int CellWidth(int font) { return font == 1 ? 9 : 12; }
constexpr int CellHeight(int font) { return font == 1 ? 17 : 24; }

// Alignment of a line or block: the PTR_*_LEFT/CENTER/RIGHT values, or a left offset in dots (>= 0).
enum : int { kAlignLeft = -1, kAlignCenter = -2, kAlignRight = -3 };

// Where a block of the given width starts on a line of line_width dots.
int AlignedOffset(int align, int width, int line_width);

}  // namespace opos::escpos
