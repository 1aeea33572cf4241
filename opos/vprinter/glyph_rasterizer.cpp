// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/glyph_rasterizer.h"

#include "opos/vprinter/printer_options.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace vprinter {

// Turns a code point into a one-bit bitmap of a printer cell and keeps it for later calls. ForDpi
// hands out one shared instance per resolution, whose constructor sizes the two cells and opens
// both fonts. Glyph looks in the cache and calls Draw on a miss, and Draw picks a face, sizes it
// and copies the rendered dots into the cell. Drawing changes the size and glyph slot of the
// shared faces, so it runs under the instance's mutex.
struct GlyphRasterizer::Face {
  FT_Face face = nullptr;
  bool monochrome = false;  // hinted one-bit outlines; otherwise grey rendering cut at a threshold
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

namespace {

// Finds a font file through fontconfig, as the desktop would.
std::pair<std::string, int> FindFont(const char* pattern_text) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::pair<std::string, int> found;
  FcChar8* file = nullptr;
  int index = 0;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // Copied here because the string belongs to `match`, which is destroyed below. Without a match
    // the path stays empty.
    found = {reinterpret_cast<const char*>(file), index};
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return found;
}

// Bit 0 is `wide`, bit 1 the font, the code point sits above: 'A' (0x41) in font 1, narrow, gives
// 0x104 | 2 = 0x106.
uint64_t CacheKey(char32_t cp, int font, bool wide) {
  return (uint64_t(cp) << 2) | (font & 1) << 1 | wide;
}

}  // namespace

std::shared_ptr<GlyphRasterizer> GlyphRasterizer::ForDpi(int dpi) {
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<GlyphRasterizer>> by_dpi;
  std::lock_guard lock(mutex);
  auto& r = by_dpi[dpi];
  // The lock is held while fonts load, so concurrent first callers get one instance. If the
  // constructor throws, the entry stays null and the next call tries again.
  if (!r) r = std::make_shared<GlyphRasterizer>(dpi);
  return r;
}

GlyphRasterizer::GlyphRasterizer(int dpi) {
  auto scale = [dpi](int dots) {
    return std::max(1, int(std::lround(dots * dpi / double(kBaseDpi))));
  };
  cells_[0] = {scale(12), scale(24)};
  cells_[1] = {scale(9), scale(17)};
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType does not start");
  library_ = lib;
  auto open = [lib](const char* pattern, const char* must_contain, bool mono) {
    auto [path, index] = FindFont(pattern);
    auto face = std::make_unique<Face>();
    face->monochrome = mono;
    // Fontconfig answers with the nearest font when the named one is absent, so the path itself is
    // checked.
    if (path.find(must_contain) == std::string::npos ||
        FT_New_Face(lib, path.c_str(), index, &face->face))
      throw std::runtime_error(std::string("font not found: ") + pattern +
                               " (Debian packages fonts-dejavu-core, fonts-wqy-microhei)");
    return face;
  };
  latin_ = open("DejaVu Sans Mono", "DejaVuSansMono", true);
  cjk_ = open("WenQuanYi Micro Hei", "wqy-microhei", false);
}

GlyphRasterizer::~GlyphRasterizer() {
  // Faces go before the library, because FT_Done_FreeType frees any still open and ~Face would
  // then release them twice.
  latin_.reset();
  cjk_.reset();
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

const Bitmap& GlyphRasterizer::Glyph(char32_t codepoint, int font, bool wide) {
  std::lock_guard lock(mutex_);
  const uint64_t key = CacheKey(codepoint, font, wide);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  // Rehashing an unordered_map leaves its elements in place and nothing is erased, so the returned
  // reference holds.
  return cache_.emplace(key, Draw(codepoint, font & 1, wide)).first->second;
}

Bitmap GlyphRasterizer::Draw(char32_t codepoint, int font, bool wide) {
  const Cell cell = cells_[font];
  Bitmap out(wide ? cell.width * 2 : cell.width, cell.height);
  if (codepoint == U' ' || codepoint == 0x3000) return out;

  // Wide requests go straight to the Chinese font, even for characters the Latin one has.
  Face* f = (!wide && FT_Get_Char_Index(latin_->face, codepoint)) ? latin_.get() : cjk_.get();
  FT_UInt index = FT_Get_Char_Index(f->face, codepoint);
  if (!index) {  // no font has it: an empty box, as printers show unknown characters
    out.Fill(1, 2, out.width() - 2, 1);
    out.Fill(1, out.height() - 3, out.width() - 2, 1);
    out.Fill(1, 2, 1, out.height() - 4);
    out.Fill(out.width() - 2, 2, 1, out.height() - 4);
    return out;
  }
  // Size the outline so that its advance and its ascent plus descent fit the cell.
  FT_Face face = f->face;
  const double em_w = f == latin_.get() ? 0.6021 : 1.0;  // advance per em of the monospace font
  const double em_h = double(face->ascender - face->descender) / face->units_per_EM;
  int pixels = int(std::min(out.width() / em_w, cell.height / em_h));
  // A wide 24×24 cell gives 23 pixels, a wide 18×17 one 17.
  if (f == cjk_.get()) pixels = std::min(out.width(), cell.height) - (cell.height >= 20 ? 1 : 0);
  FT_Set_Pixel_Sizes(face, 0, pixels);
  const FT_Int32 flags = f->monochrome ? FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME
                                       : FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT;
  if (FT_Load_Glyph(face, index, flags)) return out;
  const FT_GlyphSlot g = face->glyph;
  // Metrics are in 1/64 pixel, hence the shift.
  const int ascent = int(face->size->metrics.ascender >> 6);
  const int descent = int(-face->size->metrics.descender >> 6);
  int baseline = (cell.height - (ascent + descent)) / 2 + ascent;
  // For 23 pixels in 24 rows: 0 + round(19.78) = row 20.
  if (f == cjk_.get()) baseline = (cell.height - pixels) / 2 + int(std::lround(pixels * 0.86));
  const int left = (out.width() - int(g->advance.x >> 6)) / 2 + g->bitmap_left;
  const int top = baseline - g->bitmap_top;
  const FT_Bitmap& b = g->bitmap;
  for (unsigned y = 0; y < b.rows; ++y) {
    const unsigned char* src = b.buffer + long(y) * b.pitch;
    for (unsigned x = 0; x < b.width; ++x) {
      // Mono rows pack eight dots a byte, leftmost in the high bit: x = 10 is byte 1, shifted by
      // 5.
      const bool ink =
          b.pixel_mode == FT_PIXEL_MODE_MONO ? (src[x >> 3] >> (7 - (x & 7))) & 1 : src[x] >= 100;
      const int dx = left + int(x), dy = top + int(y);
      // Dots outside the cell are dropped.
      if (ink && dx >= 0 && dy >= 0 && dx < out.width() && dy < out.height()) out.set(dx, dy);
    }
  }
  return out;
}

}  // namespace vprinter
