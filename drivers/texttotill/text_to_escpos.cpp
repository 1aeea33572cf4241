// SPDX-License-Identifier: Apache-2.0
#include "text_to_escpos.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ansi_text.h"

namespace texttotill {
namespace {

using tillfilter::CutWhen;
using tillfilter::FilterSettings;
using tillfilter::TextEncoding;
using tillfilter::TextFont;

constexpr int kFeedToCutter = 96;  // dots fed after the text so that it clears the cutter
constexpr std::size_t kSniffBytes =
    std::size_t{64} * 1024;  // what Auto looks at to choose the encoding

// One character as the printer takes it: one ASCII byte (one column) or a GBK pair (two columns).
struct Cell {
  char bytes[2];
  bool wide;
};

// Length of a valid UTF-8 sequence at the start of `s`, 0 when invalid, -1 when cut short by the end.
int Utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t c = b(0);
  int n;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4;
  else
    return 0;
  for (int i = 1; i < n; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return -1;
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if (c == 0xE0 && b(1) < 0xA0) return 0;
  if (c == 0xED && b(1) >= 0xA0) return 0;
  if (c == 0xF0 && b(1) < 0x90) return 0;
  if (c == 0xF4 && b(1) >= 0x90) return 0;
  return n;
}

bool LooksLikeUtf8(std::string_view s) {
  while (!s.empty()) {
    const int n = Utf8Length(s);
    if (n < 0) return true;  // cut by the end of the piece
    if (n == 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TextLayout LayoutOf(const FilterSettings& settings) {
  FilterSettings font_a = settings, font_b = settings;
  font_a.text_font = TextFont::A;
  font_a.text_columns = 0;
  font_b.text_font = TextFont::B;
  font_b.text_columns = 0;
  const int fits_a = tillfilter::TextColumns(font_a), fits_b = tillfilter::TextColumns(font_b);
  const int asked = settings.text_columns;
  // More columns than font A fits take the smaller font B.
  if (settings.text_font == TextFont::A && asked > fits_a) {
    return {TextFont::B, std::min(asked, fits_b)};
  }
  return {settings.text_font, tillfilter::TextColumns(settings)};
}

struct TextToEscPos::State {
  State(const FilterSettings& s, std::string& o, std::function<void(int)> p)
      : settings(s), layout(LayoutOf(s)), out(o), on_page(std::move(p)) {}
  ~State() {
    if (to_gbk != reinterpret_cast<iconv_t>(-1)) iconv_close(to_gbk);
  }

  const FilterSettings settings;
  const TextLayout layout;
  std::string& out;
  std::function<void(int)> on_page;
  CutWhen cut = CutWhen::None;

  bool started = false;
  std::optional<bool> utf8;  // chosen on the first piece
  std::string pending;       // bytes of a character cut by the end of a piece
  iconv_t to_gbk = reinterpret_cast<iconv_t>(-1);

  std::vector<Cell> line;  // the line being filled, at most `columns` columns
  int line_columns = 0;
  long blank_lines = 0;  // blank lines not yet sent
  bool page_has_text = false;
  bool printed_any = false;
  int pages = 0;

  void Start() {
    if (started) return;
    started = true;
    cut = tillfilter::DecideCut(settings, 0);
    if (tillfilter::KicksBefore(settings.drawer))
      out += tillfilter::DrawerKickBytes(settings.drawer);
    out += "\x1b@";                                                                   // reset modes
    out += std::string("\x1bM", 2) + (layout.font == TextFont::B ? '\x01' : '\x00');  // the font
  }

  // One decoded character, as Unicode (ASCII and others) or as a GBK pair.
  void Character(char32_t cp) {
    if (cp == '\n') return EndLine();
    if (cp == '\f') return EndPage();
    if (cp == '\t') {
      const int to = std::min(layout.columns, (line_columns / 8 + 1) * 8);
      while (line_columns < to) Put({{' ', 0}, false});
      if (line_columns >= layout.columns) EndLine();
      return;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return;  // control characters
    if (cp < 0x80) return Put({{static_cast<char>(cp), 0}, false});
    char gbk[4];
    if (ToGbk(cp, gbk)) return Put({{gbk[0], gbk[1]}, true});
    Put({{'?', 0}, false});
  }

  void GbkPair(std::uint8_t lead, std::uint8_t trail) {
    Put({{static_cast<char>(lead), static_cast<char>(trail)}, true});
  }

  bool ToGbk(char32_t cp, char* gbk) {
    if (to_gbk == reinterpret_cast<iconv_t>(-1)) to_gbk = iconv_open("GBK", "UTF-32LE");
    if (to_gbk == reinterpret_cast<iconv_t>(-1)) return false;
    std::uint8_t in[4] = {static_cast<std::uint8_t>(cp), static_cast<std::uint8_t>(cp >> 8),
                          static_cast<std::uint8_t>(cp >> 16), static_cast<std::uint8_t>(cp >> 24)};
    char* in_p = reinterpret_cast<char*>(in);
    std::size_t in_left = 4, out_left = 4;
    char* out_p = gbk;
    iconv(to_gbk, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_gbk, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1))
      return false;
    // Only the double-byte characters of GBK print in double-byte mode.
    return out_left == 2 && tillkit::IsGbkLeadByte(static_cast<unsigned char>(gbk[0]));
  }

  void Put(Cell cell) {
    Start();
    const int width = cell.wide ? 2 : 1;
    if (line_columns + width > layout.columns) Wrap();
    line.push_back(cell);
    line_columns += width;
  }

  // The line is full: it breaks after its last blank, or where it is.
  void Wrap() {
    std::size_t keep = line.size();
    for (std::size_t i = line.size(); i-- > 1;) {
      if (!line[i].wide && line[i].bytes[0] == ' ') {
        keep = i + 1;
        break;
      }
    }
    std::vector<Cell> rest(line.begin() + static_cast<std::ptrdiff_t>(keep), line.end());
    line.resize(keep);
    EndLine();
    line = std::move(rest);
    for (const Cell& c : line) line_columns += c.wide ? 2 : 1;
  }

  void EndLine() {
    Start();
    // Trailing blanks print nothing.
    while (!line.empty() && !line.back().wide && line.back().bytes[0] == ' ') line.pop_back();
    if (line.empty()) {
      // Blank lines wait: inside a page they are sent before the next text, at its ends they may be
      // left out.
      if (page_has_text || !settings.trim_blank) ++blank_lines;
      line_columns = 0;
      return;
    }
    for (; blank_lines > 0; --blank_lines) out += '\n';
    bool wide = false;
    for (const Cell& c : line) {
      if (c.wide != wide) out += c.wide ? "\x1c&" : "\x1c.";
      wide = c.wide;
      out += c.bytes[0];
      if (c.wide) out += c.bytes[1];
    }
    if (wide) out += "\x1c.";
    out += '\n';
    line.clear();
    line_columns = 0;
    page_has_text = true;
  }

  void EndPage() {
    if (!line.empty()) EndLine();
    Start();
    if (!settings.trim_blank) {
      for (; blank_lines > 0; --blank_lines) out += '\n';
    }
    blank_lines = 0;
    const bool printed = page_has_text || !settings.trim_blank;
    if (printed) {
      printed_any = true;
      if (cut == CutWhen::Page) Cut();
    }
    page_has_text = false;
    ++pages;
    if (on_page) on_page(pages);
  }

  void Cut() { out += std::string("\x1dV\x42", 3) + static_cast<char>(kFeedToCutter); }

  void Add(std::string_view text) {
    if (!utf8) {
      if (settings.text_encoding == TextEncoding::Auto) {
        utf8 = LooksLikeUtf8(text.substr(0, kSniffBytes));
      } else {
        utf8 = settings.text_encoding == TextEncoding::Utf8;
      }
      // A UTF-8 byte order mark is no character.
      if (*utf8 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    }
    std::string joined;
    if (!pending.empty()) {
      joined = pending + std::string(text);
      pending.clear();
      text = joined;
    }
    while (!text.empty()) {
      const auto c = static_cast<std::uint8_t>(text[0]);
      if (c < 0x80) {
        Character(c);
        text.remove_prefix(1);
      } else if (*utf8) {
        const int n = Utf8Length(text);
        if (n < 0) {
          pending = std::string(text);
          return;
        }
        if (n == 0) {
          Character(0xFFFD);
          text.remove_prefix(1);
          continue;
        }
        char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (int i = 1; i < n; ++i)
          cp = (cp << 6) | (static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) & 0x3F);
        if (cp != 0xFEFF) Character(cp);
        text.remove_prefix(static_cast<std::size_t>(n));
      } else {
        if (text.size() < 2) {
          pending = std::string(text);
          return;
        }
        const auto trail = static_cast<std::uint8_t>(text[1]);
        if (tillkit::IsGbkLeadByte(c) && tillkit::IsGbkTrailByte(trail)) {
          GbkPair(c, trail);
          text.remove_prefix(2);
        } else {
          Character(0xFFFD);
          text.remove_prefix(1);
        }
      }
    }
  }

  void Finish() {
    if (!pending.empty()) {
      pending.clear();
      Character(0xFFFD);
    }
    if (!started) return;  // no text: nothing to print, no drawer to open
    if (!line.empty() || page_has_text || blank_lines > 0) EndPage();
    if (printed_any) {
      if (cut == CutWhen::Job) Cut();
      if (cut == CutWhen::None) out += std::string("\x1bJ", 2) + static_cast<char>(kFeedToCutter);
    }
    if (settings.drawer != tillfilter::DrawerKick::None &&
        !tillfilter::KicksBefore(settings.drawer)) {
      out += tillfilter::DrawerKickBytes(settings.drawer);
    }
  }
};

TextToEscPos::TextToEscPos(const FilterSettings& settings, std::string& out,
                           std::function<void(int)> on_page)
    : state_(std::make_unique<State>(settings, out, std::move(on_page))) {}
TextToEscPos::~TextToEscPos() = default;
void TextToEscPos::Add(std::string_view text) { state_->Add(text); }
void TextToEscPos::Finish() { state_->Finish(); }
int TextToEscPos::pages() const { return state_->pages; }

std::string ConvertText(std::string_view text, const FilterSettings& settings) {
  std::string out;
  TextToEscPos converter(settings, out);
  converter.Add(text);
  converter.Finish();
  return out;
}

}  // namespace texttotill
