// SPDX-License-Identifier: Apache-2.0
// Character glyphs in the printer's cells, drawn from outline fonts with FreeType and kept once drawn.
// Font A is a 12×24 cell and font B 9×17 at 203 dpi; Chinese characters take a cell twice as wide.
// Latin text uses DejaVu Sans Mono, Chinese text (and what DejaVu lacks) WenQuanYi Micro Hei, both
// found through fontconfig.
#pragma once

#include "opos/vprinter/bitmap.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace vprinter {

class GlyphRasterizer {
 public:
  // One rasterizer per resolution, shared by every render in the process: fonts load once.
  static std::shared_ptr<GlyphRasterizer> ForDpi(int dpi);

  explicit GlyphRasterizer(int dpi);  // throws std::runtime_error when a font is missing
  ~GlyphRasterizer();
  GlyphRasterizer(const GlyphRasterizer&) = delete;
  GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

  int cell_width(int font) const { return cells_[font & 1].width; }
  int cell_height(int font) const { return cells_[font & 1].height; }

  // The glyph of `codepoint` filling its cell (cell_width, or twice it when `wide`, × cell_height).
  // The reference stays valid for the rasterizer's life.
  const Bitmap& Glyph(char32_t codepoint, int font, bool wide);

 private:
  struct Cell {
    int width, height;
  };
  struct Face;
  Bitmap Draw(char32_t codepoint, int font, bool wide);

  Cell cells_[2];
  void* library_ = nullptr;  // FT_Library, kept out of this header
  std::unique_ptr<Face> latin_, cjk_;
  std::mutex mutex_;
  std::unordered_map<uint64_t, Bitmap> cache_;
};

}  // namespace vprinter
