// SPDX-License-Identifier: Apache-2.0
// The default font of a printer device context: the printer's resident Courier, 12 point, ten
// characters and six lines to the inch (at 203 dpi a cell of 20 × 34 dots), on a line that holds at
// least 28 such characters (the 80 mm models: 576 dots). A narrower line gets the same face smaller,
// cell and line height in proportion, so that 28 characters still fit: the 58 mm models (384 dots at
// 203 dpi) get cells of 13 × 22 dots, about 15 characters to the inch. Single-byte characters take
// one cell, the double-byte characters of the ANSI code page (GBK) two, as receipt printers lay out
// Chinese text. Latin text is drawn with DejaVu Sans Mono, Chinese text (and whatever DejaVu lacks)
// with WenQuanYi Micro Hei, both found through fontconfig, rendered by FreeType.
#pragma once

#include <memory>
#include <string_view>

#include "platform/print/page_image.h"

namespace tillkit::gdi {

class DeviceFont {
 public:
  // The fewest characters a line of the default font holds.
  static constexpr int kLeastCharactersPerLine = 28;

  // The default font of a printer of that resolution and printable width (one per cell size in the
  // process); nullptr when the fonts are missing (Debian packages fonts-dejavu-core and
  // fonts-wqy-microhei).
  static std::shared_ptr<DeviceFont> ForPrinter(int dpi, int dots_per_line);
  // The width of its cell: 10 cpi, or narrower so that the line holds kLeastCharactersPerLine.
  static int CellWidthFor(int dpi, int dots_per_line);
  ~DeviceFont();

  int cell_width() const { return cell_width_; }
  int line_height() const { return line_height_; }

  // The width in dots of GBK text drawn on one line.
  int TextWidth(std::string_view ansi_text) const;
  // Draws GBK text with its cells' top-left corner at (x, y); dots outside the page are dropped.
  // Control characters take a blank cell. Returns the width drawn.
  int Draw(print::PageImage& page, int x, int y, std::string_view ansi_text);

  struct Impl;
  DeviceFont(std::unique_ptr<Impl> impl, int dpi, double scale);

 private:
  std::unique_ptr<Impl> impl_;
  int cell_width_, line_height_, baseline_;
};

}  // namespace tillkit::gdi
