// SPDX-License-Identifier: Apache-2.0
#include "platform/gdi/device_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ansi_text.h"

namespace tillkit::gdi {
namespace {

// A character of the text with the cells it takes.
struct Character {
  char32_t code;
  int cells;
};

// Decodes only the first character, choosing its length from the lead byte. Bytes past the end
// read as 0, so a cut-off sequence stays within bounds. E6 89 93 gives 0x6000 | 0x240 | 0x13 =
// U+6253. Empty text becomes a question mark.
char32_t FirstCodePoint(const std::string& utf8) {
  if (utf8.empty()) return U'?';
  const auto b = [&](std::size_t i) {
    return static_cast<unsigned char>(i < utf8.size() ? utf8[i] : 0);
  };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return static_cast<char32_t>((b(0) & 0x1F) << 6 | (b(1) & 0x3F));
  if (b(0) < 0xF0)
    return static_cast<char32_t>((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
  return static_cast<char32_t>((b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
                               (b(3) & 0x3F));
}

// Splits ANSI text into characters and their cells: one for a single byte, two for a GBK pair, so
// "A" and one Chinese character take three. TextWidth and Draw both use it and therefore agree on
// widths.
std::vector<Character> Characters(std::string_view ansi) {
  std::vector<Character> out;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto c = static_cast<unsigned char>(ansi[i]);
    if (c < 0x20 || c == 0x7F) {
      // Control characters, CR and LF among them, become a blank cell, so lines have to be split
      // before the text gets here.
      out.push_back({U' ', 1});
    } else if (c < 0x80) {
      out.push_back({c, 1});
    } else if (GbkCharacterLength(ansi, i) == 2) {
      out.push_back({FirstCodePoint(AnsiToUtf8(ansi.substr(i, 2))), 2});
      // Skips the pair's second byte, which would otherwise be taken for a character of its own.
      ++i;
    } else {
      out.push_back({FirstCodePoint(AnsiToUtf8(ansi.substr(i, 1))), 1});
    }
  }
  return out;
}

// Finds a font file through fontconfig, as the desktop would; empty when none matches `must_contain`.
std::pair<std::string, int> FindFont(const char* pattern_text, const char* must_contain) {
  // Fontconfig answers with its nearest font even when the wanted one isn't installed, so the file
  // name is checked at the end.
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::pair<std::string, int> found;
  FcChar8* file = nullptr;
  int index = 0;
  // The string belongs to the match, so it is copied into found before the pattern is destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // The index picks a face within a font collection; it stays 0 if the match gives none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    found = {reinterpret_cast<const char*>(file), index};
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  if (found.first.find(must_contain) == std::string::npos) found.first.clear();
  return found;
}

// A glyph as ink dots, placed relative to its cells' left edge and the baseline.
struct Glyph {
  // top counts upwards from the baseline to the first row. A glyph left at its defaults draws
  // nothing.
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> ink;
};

}  // namespace

struct DeviceFont::Impl {
  FT_Library library = nullptr;
  FT_Face latin = nullptr, cjk = nullptr;
  std::mutex mutex;
  std::unordered_map<std::uint64_t, Glyph> glyphs;  // by code point and cells

  // Faces go before the library that owns them. The null checks matter because ForPrinter can drop
  // an Impl that is only partly set up.
  ~Impl() {
    if (latin) FT_Done_Face(latin);
    if (cjk) FT_Done_Face(cjk);
    if (library) FT_Done_FreeType(library);
  }

  // The caller must hold mutex, since this changes both the cache and the faces' glyph slots. The
  // returned reference stays valid as the map grows, because unordered_map doesn't move its
  // elements.
  const Glyph& GlyphOf(char32_t code, int cells, int cell_width) {
    // cells is 1 or 2 and fits the two low bits: U+0041 in one cell gives 0x41 << 2 | 1 = 0x105.
    const std::uint64_t key = static_cast<std::uint64_t>(code) << 2 | static_cast<unsigned>(cells);
    auto it = glyphs.find(key);
    if (it != glyphs.end()) return it->second;
    Glyph glyph;
    // A one-cell character missing from the Latin face falls back to the CJK face; two-cell
    // characters use the CJK face directly.
    FT_Face face = cells == 1 && FT_Get_Char_Index(latin, code) ? latin : cjk;
    // A character that can't be loaded is cached as an empty glyph, so it leaves a gap of its full
    // width and isn't tried again.
    if (FT_Get_Char_Index(face, code) &&
        FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      // FreeType gives the advance in 1/64 pixel. With 20-dot cells, a two-cell glyph advancing 34
      // dots moves right by (40 - 34) / 2 = 3.
      const int advance = static_cast<int>(face->glyph->advance.x >> 6);
      glyph.left =
          face->glyph->bitmap_left + (cells * cell_width - advance) / 2;  // centred in its cells
      glyph.top = face->glyph->bitmap_top;
      glyph.width = static_cast<int>(bitmap.width);
      glyph.height = static_cast<int>(bitmap.rows);
      glyph.ink.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
      // Rows lie pitch bytes apart, which may exceed the width. Grey levels from 128 up become
      // ink, as a dot is either printed or not.
      for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
          glyph.ink[static_cast<std::size_t>(y) * glyph.width + x] =
              bitmap.buffer[y * bitmap.pitch + x] >= 128;
        }
      }
    }
    return glyphs.emplace(key, std::move(glyph)).first->second;
  }
};

DeviceFont::DeviceFont(std::unique_ptr<Impl> impl, int dpi, double scale)
    : impl_(std::move(impl)),
      cell_width_(static_cast<int>(std::lround(dpi / 10.0 * scale))),
      line_height_(static_cast<int>(std::lround(dpi / 6.0 * scale))),
      baseline_(static_cast<int>(std::lround(dpi / 6.0 * scale * 0.78))) {}

DeviceFont::~DeviceFont() = default;

// Ten characters per inch, or narrower if the line must hold kLeastCharactersPerLine; the division
// rounds down so that they fit. At least one dot, and an unknown line width keeps ten per inch.
int DeviceFont::CellWidthFor(int dpi, int dots_per_line) {
  const int ten_cpi = static_cast<int>(std::lround(dpi / 10.0));
  if (dots_per_line <= 0) return ten_cpi;
  return std::max(1, std::min(ten_cpi, dots_per_line / kLeastCharactersPerLine));
}

// Printers with equal resolution and cell width share one font, kept for the life of the process.
std::shared_ptr<DeviceFont> DeviceFont::ForPrinter(int dpi, int dots_per_line) {
  const int cell_width = CellWidthFor(dpi, dots_per_line);
  static std::mutex mutex;
  static std::map<std::pair<int, int>, std::shared_ptr<DeviceFont>> fonts;
  std::lock_guard lock(mutex);
  // A reference to the map's entry: on failure it stays null, so the next call tries again.
  auto& font = fonts[{dpi, cell_width}];
  if (font) return font;
  auto impl = std::make_unique<Impl>();
  const auto latin = FindFont("DejaVu Sans Mono", "DejaVuSansMono");
  const auto cjk = FindFont("WenQuanYi Micro Hei", "wqy-microhei");
  // The order matters: each step needs the one before it, and the first failure stops the chain.
  // The Impl's destructor then releases what was opened.
  if (latin.first.empty() || cjk.first.empty() || FT_Init_FreeType(&impl->library) != 0 ||
      FT_New_Face(impl->library, latin.first.c_str(), latin.second, &impl->latin) != 0 ||
      FT_New_Face(impl->library, cjk.first.c_str(), cjk.second, &impl->cjk) != 0) {
    return nullptr;
  }
  // 12 point at 10 cpi, smaller in proportion to a narrower cell, at the printer's resolution.
  const double scale =
      cell_width == static_cast<int>(std::lround(dpi / 10.0)) ? 1.0 : cell_width / (dpi / 10.0);
  // In 1/64 pixel: 12 point at 203 dpi and scale 1 gives 2165, about 33.8 dots. Passing 72 dpi
  // below makes a point equal a pixel, so the resolution isn't applied twice.
  const auto em = static_cast<FT_F26Dot6>(std::lround(12.0 * scale / 72.0 * dpi * 64));
  FT_Set_Char_Size(impl->latin, 0, em, 72, 72);
  FT_Set_Char_Size(impl->cjk, 0, em, 72, 72);
  font = std::make_shared<DeviceFont>(std::move(impl), dpi, scale);
  return font;
}

// Counts cells without loading glyphs, so it needs no lock.
int DeviceFont::TextWidth(std::string_view ansi_text) const {
  int cells = 0;
  for (const Character& c : Characters(ansi_text)) cells += c.cells;
  return cells * cell_width_;
}

// y is the top of the line, not the baseline. Only ink dots are set, so an opaque background has
// to be cleared beforehand. Returns the width advanced, equal to TextWidth even where the page
// cuts off dots.
int DeviceFont::Draw(print::PageImage& page, int x, int y, std::string_view ansi_text) {
  // Held for the whole text, because several users can share this font and its glyph cache.
  std::lock_guard lock(impl_->mutex);
  int pen = x;
  for (const Character& c : Characters(ansi_text)) {
    const Glyph& glyph = impl_->GlyphOf(c.code, c.cells, cell_width_);
    const int left = pen + glyph.left, top = y + baseline_ - glyph.top;
    for (int gy = 0; gy < glyph.height; ++gy) {
      for (int gx = 0; gx < glyph.width; ++gx) {
        if (glyph.ink[static_cast<std::size_t>(gy) * glyph.width + gx] &&
            page.Contains(left + gx, top + gy)) {
          page.set(left + gx, top + gy, true);
        }
      }
    }
    // Moves by whole cells and not by the glyph's own advance, which keeps columns aligned across
    // both faces.
    pen += c.cells * cell_width_;
  }
  return pen - x;
}

}  // namespace tillkit::gdi
