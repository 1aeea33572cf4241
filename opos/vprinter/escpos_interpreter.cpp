// SPDX-License-Identifier: Apache-2.0
#include "escpos_interpreter.h"

#include "png_io.h"
#include "printer_state.h"

#include <algorithm>
#include <cstdio>

namespace vprinter {

namespace {

constexpr int LF = 0x0A, HT = 0x09, FF = 0x0C, CR = 0x0D, CAN = 0x18;
constexpr int DLE = 0x10, ESC = 0x1B, FS = 0x1C, GS = 0x1D;
// A page of page mode may be as tall as this; taller areas are cut to it (and noted).
constexpr int kMaxPageDots = 4096;
// Raster images are read and printed this many rows at a time.
constexpr int kImageBandRows = 128;

std::string hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
  return text;
}

// ESC/POS often accepts a digit character for a small number: 0 or '0', 1 or '1'.
int small_number(int n) { return n >= '0' && n <= '9' ? n - '0' : n; }

}  // namespace

// Page mode (ESC L): lines are laid into the page area in the print direction (ESC T), and the whole
// page is printed at FF / ESC FF. Lines are laid out in the direction's own (logical) frame and turned
// into the paper's frame as they are drawn, so one page can hold text in several directions.
struct EscPosInterpreter::PageMode {
  int x = 0, y = 0, width = 0, height = 0;  // area on the paper (ESC W)
  int direction = 0;                        // ESC T: 0 upright, 1 turned left, 2 half turn, 3 turned right
  Bitmap canvas;                            // the area, in the paper's frame
  int top = 0;                  // top of the next line in the logical frame
  std::optional<int> baseline;  // GS $: where the next line stands

  int logical_width() const { return direction % 2 ? height : width; }
  void reset_canvas() {
    canvas = Bitmap(width, height);
    restart();
  }
  // A new direction starts again at its own starting corner.
  void restart() {
    top = 0;
    baseline.reset();
  }
  // Draws a band laid out in the logical frame at (lx, ly).
  void draw(const Bitmap& band, int lx, int ly) {
    const int bw = band.width(), bh = band.height();
    switch (direction) {
      case 1: canvas.draw(band.rotated_counterclockwise(), ly, height - lx - bw); break;
      case 2: canvas.draw(band.rotated_half_turn(), width - lx - bw, height - ly - bh); break;
      case 3: canvas.draw(band.rotated_clockwise(), width - ly - bh, lx); break;
      default: canvas.draw(band, lx, ly); break;
    }
  }
  // The top at which a band of `rows` goes: under the previous line, or standing on GS $.
  int place(int rows) {
    const int t = baseline ? *baseline - rows : top;
    baseline.reset();
    return t;
  }
};

EscPosInterpreter::EscPosInterpreter(const PrinterOptions& options, RowSink& sink, RenderReport& report)
    : options_(options), sink_(sink), report_(report), glyphs_(GlyphRasterizer::for_dpi(options.dpi)),
      paper_dots_(options.paper_dots()) {
  initialize();
  double_byte_ = options_.double_byte;
}

EscPosInterpreter::~EscPosInterpreter() = default;

void EscPosInterpreter::initialize() {
  font_ = 0;
  emphasized_ = reverse_ = upside_down_ = rotated_ = false;
  underline_ = right_spacing_ = align_ = left_margin_ = 0;
  scale_x_ = scale_y_ = 1;
  line_spacing_ = std::max(1, int(30 * options_.dpi / double(kBaseDpi) + 0.5));
  print_width_ = paper_dots_;
  double_byte_ = options_.double_byte;
  kanji_mode_ = 0;
  pending_lead_ = -1;
  tab_stops_.clear();
  for (int i = 1; i <= 32; ++i) tab_stops_.push_back(i * 8 * glyphs_->cell_width(0));
  barcode_height_ = 162;
  barcode_module_ = 3;
  hri_position_ = hri_font_ = 0;
  symbols_.reset();
  decoder_.select_code_table(0);
  line_.clear();
  page_.reset();
  graphics_.reset();
}

int EscPosInterpreter::arg() {
  const int c = in_->get();
  if (c < 0) throw Truncated{};
  return c;
}

void EscPosInterpreter::skip(long n) {
  while (n-- > 0) arg();
}

void EscPosInterpreter::note(std::string text) { report_.note(command_start_, std::move(text)); }
void EscPosInterpreter::note_at(uint64_t offset, std::string text) { report_.note(offset, std::move(text)); }

void EscPosInterpreter::run(ByteReader& in) {
  in_ = &in;
  try {
    for (;;) {
      command_start_ = in.offset();
      const int c = in.get();
      if (c < 0) break;
      if (pending_lead_ >= 0 && c < 0x20) {
        note_at(pending_lead_offset_, "GBK character cut short by " + hex(c));
        pending_lead_ = -1;
      }
      switch (c) {
        case LF: print_line(line_spacing()); break;
        case CR: break;  // carriage return alone does nothing while automatic line feed is off
        case HT: horizontal_tab(); break;
        case FF:
          if (page_) leave_page_mode(true);
          else if (!line_.empty()) print_line(line_spacing());
          break;
        case CAN:
          if (page_) page_->reset_canvas();
          line_.clear();
          break;
        case ESC: escape(); break;
        case GS: group_separator(); break;
        case FS: file_separator(); break;
        case DLE: data_link_escape(); break;
        default:
          if (c < 0x20 || c == 0x7F) note("control byte " + hex(c) + " skipped");
          else text_byte(c);
      }
    }
  } catch (const Truncated&) {
    note("job ends inside a command; the command is dropped");
  }
  in_ = nullptr;
}

void EscPosInterpreter::finish() {
  if (pending_lead_ >= 0) {
    note_at(pending_lead_offset_, "job ends inside a GBK character");
    pending_lead_ = -1;
  }
  if (page_) {
    if (page_->canvas.has_ink() || !line_.empty()) {
      note_at(command_start_, "page mode data was never printed with FF; printed at the end of the job");
      print_page();
    }
    page_.reset();
  }
  if (!line_.empty()) print_line(line_spacing());
}

// ---------------------------------------------------------------------------------------- text

TextStyle EscPosInterpreter::text_style() const {
  TextStyle s;
  s.scale_x = scale_x_;
  s.scale_y = scale_y_;
  s.emphasized = emphasized_;
  s.underline = underline_;
  s.reverse = reverse_;
  return s;
}

int EscPosInterpreter::area_left() const { return page_ ? 0 : left_margin_; }

int EscPosInterpreter::area_width() const {
  if (page_) return page_->logical_width();
  return std::max(glyphs_->cell_width(0), std::min(print_width_, paper_dots_ - left_margin_));
}

void EscPosInterpreter::text_byte(int byte) {
  if (double_byte_) {
    if (pending_lead_ >= 0) {
      const char32_t cp = decoder_.gbk(uint8_t(pending_lead_), uint8_t(byte));
      if (cp == 0xFFFD) note_at(pending_lead_offset_, "bytes " + hex(pending_lead_) + " " + hex(byte) + " are not a GBK character");
      pending_lead_ = -1;
      put_character(cp, true);
      return;
    }
    if (CharacterDecoder::is_gbk_lead(uint8_t(byte))) {
      pending_lead_ = byte;
      pending_lead_offset_ = command_start_;
      return;
    }
  }
  put_character(decoder_.single(uint8_t(byte)), false);
}

void EscPosInterpreter::put_character(char32_t codepoint, bool wide) {
  TextStyle style = text_style();
  if (wide) {
    if (kanji_mode_ & 0x04) style.scale_x = std::min(8, style.scale_x * 2);
    if (kanji_mode_ & 0x08) style.scale_y = std::min(8, style.scale_y * 2);
    if (kanji_mode_ & 0x80) style.underline = std::max(style.underline, 1);
  }
  const Bitmap& glyph = glyphs_->glyph(codepoint, font_, wide);
  const int advance = glyph.width() + right_spacing_;
  if (rotated_) {
    // 90° rotation turns each character in its place; magnification follows the turned glyph.
    Bitmap turned = glyph.rotated_clockwise();
    if (style.emphasized) turned = turned.emphasized();
    turned = turned.scaled(style.scale_x, style.scale_y);
    const int width = (turned.width() - (style.emphasized ? style.scale_x : 0)) + right_spacing_ * style.scale_x;
    style.scale_x = style.scale_y = 1;
    style.emphasized = false;
    if (!line_.empty() && line_.cursor() + width > area_width()) print_line(line_spacing());
    start_line();
    line_.add_picture(std::move(turned), width, style);
    return;
  }
  if (!line_.empty() && line_.cursor() + LineComposer::advance_of(advance, style) > area_width())
    print_line(line_spacing());  // the line is full: it prints, and the character starts the next one
  start_line();
  line_.add_glyph(&glyph, advance, style);
}

void EscPosInterpreter::put_picture(Bitmap picture) {
  const int width = picture.width();
  if (!line_.empty() && line_.cursor() + width > area_width()) print_line(line_spacing());
  start_line();
  TextStyle plain;
  line_.add_picture(std::move(picture), width, plain);
}

// Alignment and upside-down printing are taken at the start of a line and hold for all of it.
void EscPosInterpreter::start_line() {
  if (!line_.empty()) return;
  line_align_ = align_;
  line_upside_down_ = upside_down_;
}

void EscPosInterpreter::horizontal_tab() {
  for (int stop : tab_stops_)
    if (stop > line_.cursor()) {
      if (stop < area_width()) line_.set_cursor(stop);
      return;
    }
}

// ------------------------------------------------------------------------------------ output

// Prints the line and moves the paper `feed_dots` from its top (at least the line's own height).
void EscPosInterpreter::print_line(int feed_dots) {
  const int rows = line_.height();
  if (page_) {
    if (!line_.empty()) {
      const int top = page_->place(rows);
      Bitmap band(page_->logical_width(), rows);
      line_.draw(band, 0, 0);
      page_->draw(band, 0, top);
      page_->top = top + std::max(feed_dots, rows);
    } else {
      page_->top = page_->place(0) + feed_dots;
    }
    line_.clear();
    return;
  }
  if (line_.empty()) {
    line_.clear();
    emit_blank(feed_dots);
    return;
  }
  Bitmap band(paper_dots_, rows);
  int shift = 0;
  const int room = area_width() - line_.content_width();
  if (line_align_ == 1) shift = std::max(0, room / 2);
  if (line_align_ == 2) shift = std::max(0, room);
  line_.draw(band, area_left() + shift, 0);
  line_.clear();
  emit_band(line_upside_down_ ? band.rotated_half_turn() : band);
  emit_blank(feed_dots - rows);
}

void EscPosInterpreter::emit_band(const Bitmap& band) {
  if (page_) {
    const int top = page_->place(band.height());
    page_->draw(band, 0, top);
    page_->top = top + band.height();
    return;
  }
  sink_.put_rows(band);
}

void EscPosInterpreter::emit_blank(int rows) {
  if (rows <= 0) return;
  if (page_) page_->top += rows;
  else sink_.put_blank(rows);
}

// A picture on a band of its own (barcode, raster image, logo), placed by the alignment.
void EscPosInterpreter::emit_aligned(const Bitmap& picture) {
  const int width = page_ ? page_->logical_width() : paper_dots_;
  Bitmap band(width, picture.height());
  const int room = area_width() - picture.width();
  int x = area_left();
  if (align_ == 1) x += std::max(0, room / 2);
  if (align_ == 2) x += std::max(0, room);
  if (page_) x += line_.cursor();
  band.draw(picture, x, 0);
  emit_band(band);
}

void EscPosInterpreter::cut(CutKind kind, int feed_first) {
  if (!line_.empty()) print_line(line_spacing());
  if (page_) {
    note("cut in page mode is ignored");
    return;
  }
  emit_blank(feed_first);
  sink_.cut(kind);
}

// ---------------------------------------------------------------------------------- commands

void EscPosInterpreter::escape() {
  const int c = arg();
  switch (c) {
    case '@': initialize(); break;
    case '!': {
      const int n = arg();
      font_ = n & 1;
      emphasized_ = n & 0x08;
      scale_y_ = n & 0x10 ? 2 : 1;
      scale_x_ = n & 0x20 ? 2 : 1;
      underline_ = n & 0x80 ? 1 : 0;
      break;
    }
    case '-': {
      const int n = small_number(arg());
      if (n > 2) note("underline " + std::to_string(n) + " is not 0-2");
      else underline_ = n;
      break;
    }
    case 'E': emphasized_ = arg() & 1; break;
    case 'G': emphasized_ = arg() & 1; break;  // double strike looks like emphasis on a thermal head
    case 'M': {
      const int n = small_number(arg());
      if (n > 1) note("font " + std::to_string(n) + " is not on this printer; font B used");
      font_ = n ? 1 : 0;
      break;
    }
    case 'a': {
      const int n = small_number(arg());
      if (n > 2) note("alignment " + std::to_string(n) + " is not 0-2");
      else align_ = n;
      break;
    }
    case ' ': right_spacing_ = arg(); break;
    case '2': line_spacing_ = std::max(1, int(30 * options_.dpi / double(kBaseDpi) + 0.5)); break;
    case '3': line_spacing_ = arg(); break;
    case '$': {
      const int x = arg16();
      if (x < area_width()) line_.set_cursor(x);
      break;
    }
    case '\\': {
      const int x = line_.cursor() + int16_t(arg16());
      if (x >= 0 && x < area_width()) line_.set_cursor(x);
      break;
    }
    case 'J': print_line(arg()); break;
    case 'd': print_line(arg() * line_spacing()); break;
    case 'e': case 'K': arg(); note("reverse feed is not possible on this printer"); break;
    case 't':
      if (const int n = arg(); !decoder_.select_code_table(n)) note("code table " + std::to_string(n) + " is not on this printer");
      break;
    case 'R': arg(); break;  // international character set: the ASCII variants are not drawn
    case 'V': rotated_ = (small_number(arg()) & 3) != 0; break;
    case '{': upside_down_ = arg() & 1; break;
    case '*': column_image(arg()); break;
    case 'D': {
      std::vector<int> stops;
      const int unit = glyphs_->cell_width(font_) + right_spacing_;
      for (int n = arg(), last = 0; n != 0; n = arg()) {
        if (n > last && stops.size() < 32) stops.push_back(n * unit);
        last = n;
      }
      tab_stops_ = stops;
      break;
    }
    case 'L': enter_page_mode(); break;
    case 'S':
      if (page_) leave_page_mode(false);
      break;
    case FF:
      if (page_) print_page();
      break;
    case 'T': {
      const int n = small_number(arg());
      if (n > 3) note("print direction " + std::to_string(n) + " is not 0-3");
      else if (page_) {
        if (!line_.empty()) print_line(line_spacing());
        page_->direction = n;
        page_->restart();
      }
      break;
    }
    case 'W': {
      const int x = arg16(), y = arg16(), w = arg16(), h = arg16();
      set_page_area(x, y, w, h);
      break;
    }
    case 'Z': {  // ESC Z v r k nL nH data: the 2D symbol chosen by GS Z, printed at once
      const int v = arg(), r = arg(), k = arg();
      const int n = arg16();
      std::string data;
      data.reserve(size_t(n));
      for (int i = 0; i < n; ++i) data += char(arg());
      print_symbol(symbols_.print_now(v, r, k, std::move(data), barcode_module_));
      break;
    }
    case 'i': cut(CutKind::Full, 0); break;
    case 'm': cut(CutKind::Partial, 0); break;
    case 'p': {  // drawer kick: pin, on and off time in units of 2 ms
      const int pin = arg(), on = arg();
      arg();
      if (drawer_kick_) drawer_kick_(pin & 1, on * 2);
      break;
    }
    case 'c': skip(2); break;  // panel buttons, paper sensors: nothing to do without a panel
    case '=': case 'r': case 'u': case 'v': arg(); break;
    case '%': case '?': arg(); note("user-defined characters are not kept; the built-in font prints"); break;
    case '&': {
      const int y = arg(), first = arg(), last = arg();
      for (int ch = first; ch <= last; ++ch) skip(long(arg()) * y);
      note("user-defined characters are not kept; the built-in font prints");
      break;
    }
    default: note("unknown command ESC " + hex(c) + " skipped"); break;
  }
}

void EscPosInterpreter::group_separator() {
  const int c = arg();
  switch (c) {
    case '!': {
      const int n = arg();
      const int w = (n >> 4) + 1, h = (n & 15) + 1;
      if (w > 8 || h > 8) note("character size " + hex(n) + " is outside 1-8");
      else scale_x_ = w, scale_y_ = h;
      break;
    }
    case 'B': reverse_ = arg() & 1; break;
    case 'L': left_margin_ = std::min(arg16(), paper_dots_ - glyphs_->cell_width(0)); break;
    case 'W': {
      const int w = arg16();
      print_width_ = w ? w : paper_dots_;
      break;
    }
    case 'V': {
      const int m = arg();
      if (m == 0 || m == 48) cut(CutKind::Full, 0);
      else if (m == 1 || m == 49) cut(CutKind::Partial, 0);
      else if (m == 65 || m == 97) cut(CutKind::Full, arg());
      else if (m == 66 || m == 98) cut(CutKind::Partial, arg());
      else if (m == 103 || m == 104) cut(m == 103 ? CutKind::Full : CutKind::Partial, arg());
      else note("cut mode " + std::to_string(m) + " is unknown");
      break;
    }
    case 'h': {
      const int n = arg();
      if (n == 0) note("barcode height 0 ignored");
      else barcode_height_ = n;
      break;
    }
    case 'w': {
      const int n = arg();
      if (n < 1 || n > 6) note("barcode module width " + std::to_string(n) + " is not 1-6");
      else barcode_module_ = n;
      break;
    }
    case 'H': hri_position_ = small_number(arg()) & 3; break;
    case 'f': hri_font_ = small_number(arg()) & 1; break;
    case 'k': barcode(arg()); break;
    case 'v': {
      if (const int zero = arg(); zero != '0') {
        note("unknown command GS v " + hex(zero) + " skipped");
        break;
      }
      raster_image();
      break;
    }
    case '$': {
      const int y = arg16();
      if (page_) page_->baseline = y;
      break;
    }
    case '\\': {
      const int dy = int16_t(arg16());
      if (page_) page_->baseline = std::max(0, page_->top + line_.height() + dy);
      break;
    }
    case 'r': {
      const int n = small_number(arg());
      in_->respond(std::string(1, n == 1 || n == 2 ? '\0' : char(kStatusReady)));
      break;
    }
    case 'I': {
      const int n = small_number(arg());
      if (n == 1) in_->respond(std::string(1, '\x20'));
      else if (n == 2) in_->respond(std::string(1, '\x02'));
      else if (n == 3) in_->respond(std::string(1, '\x00'));
      else in_->respond(std::string("_vprinter") + '\0');
      break;
    }
    case 'a': case 'b': case 'E': case 'T': arg(); break;
    case 'P': skip(2); break;
    case '^': skip(3); break;
    case ':': break;
    case '(': {
      const int fn = arg();
      const int length = arg16();
      if (fn == 'L') {
        graphics(length);
        break;
      }
      if (fn == 'k') {
        two_dimensional(length);
        break;
      }
      skip(length);
      note("GS ( " + std::string(1, char(fn)) + " skipped");
      break;
    }
    case '8': {
      const int fn = arg();
      long length = arg16();
      length |= long(arg16()) << 16;
      if (fn == 'L') {
        graphics(length);
        break;
      }
      skip(length);
      note("GS 8 " + std::string(1, char(fn)) + " skipped");
      break;
    }
    case '*': {
      const int x = arg(), y = arg();
      skip(long(x) * y * 8);
      note("downloaded bit images are not kept");
      break;
    }
    case '/': arg(); note("downloaded bit image not defined"); break;
    case 'Z': print_symbol(symbols_.select_type(small_number(arg()))); break;
    default: note("unknown command GS " + hex(c) + " skipped"); break;
  }
}

void EscPosInterpreter::file_separator() {
  const int c = arg();
  switch (c) {
    case '&': double_byte_ = true; break;
    case '.': double_byte_ = false; pending_lead_ = -1; break;
    case '!': kanji_mode_ = arg(); break;
    case '-': {
      const int n = small_number(arg());
      kanji_mode_ = (kanji_mode_ & ~0x80) | (n ? 0x80 : 0);
      break;
    }
    case 'W': {
      const bool quadruple = arg() & 1;
      kanji_mode_ = quadruple ? (kanji_mode_ | 0x0C) : (kanji_mode_ & ~0x0C);
      break;
    }
    case 'S': skip(2); break;
    case 'C': arg(); break;
    case 'p': {
      const int n = arg(), m = arg();
      stored_logo(n, m);
      break;
    }
    case 'q': {
      const int count = arg();
      for (int i = 0; i < count; ++i) {
        const long x = arg16(), y = arg16();
        skip(x * y * 8);
      }
      note("stored logos sent with FS q are not kept; FS p prints the --logo picture");
      break;
    }
    case '2': skip(2 + 72); note("user-defined Chinese characters are not kept"); break;
    case '(': {
      arg();
      skip(arg16());
      note("FS ( command skipped");
      break;
    }
    default: note("unknown command FS " + hex(c) + " skipped"); break;
  }
}

void EscPosInterpreter::data_link_escape() {
  const int c = arg();
  if (c == 0x04) {  // DLE EOT n: real-time status, answered at once
    const int n = arg();
    if (n >= 1 && n <= 4) {
      if (!in_->answers_status_on_receipt()) in_->respond(std::string(1, char(kStatusReady)));
    }
    else if (n == 7 || n == 8) arg(), in_->respond(std::string(1, char(kStatusReady)));
    else note("DLE EOT " + std::to_string(n) + " is not a status request");
  } else if (c == 0x05) {
    arg();
  } else if (c == 0x14) {
    arg(), arg(), arg();
  } else {
    note("DLE followed by " + hex(c) + " skipped");
  }
}

// ------------------------------------------------------------------------------ pictures

// ESC * m nL nH: a bit image of columns, 8 or 24 dots tall, printed as part of the line.
void EscPosInterpreter::column_image(int mode) {
  const int columns = arg16();
  int bytes_per_column, sx, sy;
  switch (mode) {
    case 0: bytes_per_column = 1, sx = 2, sy = 3; break;
    case 1: bytes_per_column = 1, sx = 1, sy = 3; break;
    case 32: bytes_per_column = 3, sx = 2, sy = 1; break;
    case 33: bytes_per_column = 3, sx = 1, sy = 1; break;
    default:
      skip(long(columns) * (mode >= 32 ? 3 : 1));
      note("bit image mode " + std::to_string(mode) + " is unknown");
      return;
  }
  const int kept = std::min(columns, area_width() / sx);  // columns past the paper edge are dropped
  Bitmap image(kept, bytes_per_column * 8);
  for (int x = 0; x < columns; ++x)
    for (int b = 0; b < bytes_per_column; ++b) {
      const int bits = arg();
      if (x >= kept) continue;
      for (int bit = 0; bit < 8; ++bit)
        if (bits & (0x80 >> bit)) image.set(x, b * 8 + bit);
    }
  if (kept < columns) note("bit image is wider than the paper; cut at the edge");
  put_picture(image.scaled(sx, sy));
}

// GS v 0 m xL xH yL yH d…: a raster image on bands of its own, read and printed a band at a time.
void EscPosInterpreter::raster_image() {
  const int m = small_number(arg());
  const int width_bytes = arg16(), rows = arg16();
  if (m > 3) {
    skip(long(width_bytes) * rows);
    note("raster image mode " + std::to_string(m) + " is unknown; image skipped");
    return;
  }
  const int sx = m & 1 ? 2 : 1, sy = m & 2 ? 2 : 1;
  // Taller than the tallest picture a receipt holds: a mistake, not metres of paper to print.
  // Senders split tall pictures into bands of their own.
  if (long(rows) * sy > kMaxPageDots) {
    skip(long(width_bytes) * rows);
    note("raster image " + std::to_string(long(rows) * sy) + " dots tall is taller than " + std::to_string(kMaxPageDots) +
         " dots; image skipped");
    return;
  }
  if (!line_.empty()) print_line(line_spacing());
  const int kept = std::min(width_bytes * 8, area_width() / sx);
  if (kept < width_bytes * 8) note("raster image is wider than the paper; cut at the edge");
  for (int done = 0; done < rows;) {
    const int band_rows = std::min(kImageBandRows, rows - done);
    Bitmap band(kept, band_rows);
    for (int y = 0; y < band_rows; ++y) {
      uint8_t* row = band.row(y);
      for (int b = 0; b < width_bytes; ++b) {
        int bits;
        try {
          bits = arg();
        } catch (const Truncated&) {  // the rows that arrived whole still print
          Bitmap arrived(kept, y);
          for (int r = 0; r < y; ++r) std::copy_n(band.row(r), kept, arrived.row(r));
          if (y > 0) emit_aligned(arrived.scaled(sx, sy));
          throw;
        }
        for (int bit = 0; bit < 8; ++bit) {
          const int x = b * 8 + bit;
          if (x < kept && (bits & (0x80 >> bit))) row[x] = 1;
        }
      }
    }
    emit_aligned(band.scaled(sx, sy));
    done += band_rows;
  }
}

// GS ( L / GS 8 L: graphics. Function 112 stores a one-bit raster in the print buffer, function 50
// prints it; `length` counts the bytes after pL pH (or p1–p4).
void EscPosInterpreter::graphics(long length) {
  if (length < 2) {
    skip(length);
    note("graphics command too short");
    return;
  }
  arg();  // m: always 48
  const int fn = arg();
  length -= 2;
  if (fn == 50 || fn == 2) {
    skip(length);
    if (!graphics_) {
      note("graphics printed before any were stored");
      return;
    }
    if (!line_.empty()) print_line(line_spacing());
    emit_aligned(*graphics_);
    graphics_.reset();
    return;
  }
  if (fn != 112 || length < 8) {
    skip(length);
    note("graphics function " + std::to_string(fn) + " skipped");
    return;
  }
  const int tone = arg(), bx = arg(), by = arg(), colour = arg();
  const int width = arg16(), height = arg16();
  length -= 8;
  const long data = long((width + 7) / 8) * height;
  if (tone != 48 || data > length || bx < 1 || bx > 2 || by < 1 || by > 2) {
    skip(length);
    note("graphics other than one-bit rasters (tone " + std::to_string(tone) + ", colour " + std::to_string(colour) + ") skipped");
    return;
  }
  const int kept_width = std::min(width, area_width() / bx), kept_height = std::min(height, kMaxPageDots);
  if (kept_width < width || kept_height < height) note("graphics larger than the print area are cut to it");
  Bitmap image(kept_width, kept_height);
  const int row_bytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int b = 0; b < row_bytes; ++b) {
      const int bits = arg();
      if (y >= kept_height) continue;
      for (int bit = 0; bit < 8; ++bit)
        if ((bits & (0x80 >> bit)) && b * 8 + bit < kept_width) image.set(b * 8 + bit, y);
    }
  skip(length - data);
  graphics_ = image.scaled(bx, by);
}

// GS k: the bars from libzint, magnified by the module width, with the human-readable text.
void EscPosInterpreter::barcode(int m) {
  const auto symbology = symbology_of_command(m);
  std::string data;
  if (m < 65) {
    for (int c = arg(); c != 0; c = arg())
      if (data.size() < 255) data += char(c);
  } else {
    const int n = arg();
    for (int i = 0; i < n; ++i) data += char(arg());
  }
  if (!symbology || (m > 6 && m < 65)) {
    note("barcode system " + std::to_string(m) + " is not on this printer");
    return;
  }
  const BarcodeResult result = encode_barcode(*symbology, data);
  if (!result.barcode) {
    note("barcode not printed: " + result.error);
    return;
  }
  const EncodedBarcode& bars = *result.barcode;
  const int bars_width = int(bars.modules.size()) * barcode_module_;
  if (bars_width > area_width()) {
    note(std::string(symbology_name(*symbology)) + " barcode is " + std::to_string(bars_width) +
         " dots wide, wider than the print area; not printed");
    return;
  }
  if (!line_.empty()) print_line(line_spacing());

  const bool above = hri_position_ == 1 || hri_position_ == 3, below = hri_position_ >= 2;
  const int text_h = glyphs_->cell_height(hri_font_), gap = 2;
  const int bars_top = above ? text_h + gap : 0;
  Bitmap picture(bars_width, bars_top + barcode_height_ + (below ? gap + text_h : 0));
  for (size_t i = 0; i < bars.modules.size(); ++i)
    if (bars.modules[i]) picture.fill(int(i) * barcode_module_, bars_top, barcode_module_, barcode_height_);
  auto draw_text = [&](int top) {
    const std::string& text = bars.human_readable;
    const int cw = glyphs_->cell_width(hri_font_);
    int x = (bars_width - int(text.size()) * cw) / 2;
    for (char ch : text) {
      picture.draw(glyphs_->glyph(char32_t(static_cast<unsigned char>(ch)), hri_font_, false), x, top);
      x += cw;
    }
  };
  if (above) draw_text(0);
  if (below) draw_text(bars_top + barcode_height_ + gap);
  emit_aligned(picture);
}

// GS ( k pL pH cn fn …: the whole command is read first, so its length alone decides where the next
// command starts.
void EscPosInterpreter::two_dimensional(long length) {
  std::string body;
  body.reserve(size_t(length));
  for (long i = 0; i < length; ++i) body += char(arg());
  print_symbol(symbols_.function(body));
}

// The notes of a 2D symbol command, and its symbol when it prints one: on a band of its own, placed
// by the alignment like a barcode; one wider than the print area is not printed.
void EscPosInterpreter::print_symbol(SymbolCommands::Outcome outcome) {
  for (auto& text : outcome.notes) note(std::move(text));
  if (!outcome.print) return;
  const SymbolToPrint& job = *outcome.print;
  const char* name = symbol_name(job.symbol.kind);
  const SymbolResult encoded = encode_symbol(job.symbol, job.data);
  if (!encoded.matrix) {
    note(std::string(name) + " not printed: " + encoded.error);
    return;
  }
  if (!encoded.note.empty()) note(std::string(name) + ": " + encoded.note);
  const int width = encoded.matrix->columns * job.module_width;
  if (width > area_width()) {
    note(std::string(name) + " is " + std::to_string(width) + " dots wide, wider than the print area; not printed");
    return;
  }
  if (!line_.empty()) print_line(line_spacing());
  emit_aligned(draw_symbol(*encoded.matrix, job.module_width, job.row_height));
}

const Bitmap& EscPosInterpreter::logo() {
  if (logo_) return *logo_;
  if (!options_.logo_path.empty()) {
    std::string error;
    if (auto picture = read_png(options_.logo_path, error)) {
      logo_ = std::move(*picture);
      return *logo_;
    }
    note("logo " + options_.logo_path + " not read (" + error + "); a placeholder prints");
  }
  // A framed placeholder with the word LOGO, so a missing logo is plain to see.
  const int width = std::min(area_width(), 320), height = 96;
  Bitmap frame(width, height);
  frame.fill(0, 0, width, 3), frame.fill(0, height - 3, width, 3);
  frame.fill(0, 0, 3, height), frame.fill(width - 3, 0, 3, height);
  const std::string word = "LOGO";
  const int cw = glyphs_->cell_width(0) * 2, ch = glyphs_->cell_height(0) * 2;
  int x = (width - int(word.size()) * cw) / 2;
  for (char c : word) {
    frame.draw(glyphs_->glyph(char32_t(c), 0, false).scaled(2, 2), x, (height - ch) / 2);
    x += cw;
  }
  logo_ = std::move(frame);
  return *logo_;
}

void EscPosInterpreter::stored_logo(int n, int mode) {
  mode = small_number(mode);
  if (!line_.empty()) print_line(line_spacing());
  const Bitmap& picture = logo();
  if (mode & 3) emit_aligned(picture.scaled(mode & 1 ? 2 : 1, mode & 2 ? 2 : 1));
  else emit_aligned(picture);
}

// --------------------------------------------------------------------------------- page mode

void EscPosInterpreter::enter_page_mode() {
  if (page_) return;
  if (!line_.empty()) print_line(line_spacing());
  page_ = std::make_unique<PageMode>();
  page_->width = paper_dots_;
  page_->height = std::min(kMaxPageDots, int(1662 * options_.dpi / double(kBaseDpi)));
  page_->reset_canvas();
}

void EscPosInterpreter::set_page_area(int x, int y, int w, int h) {
  if (!page_) return;  // the area belongs to page mode; outside it the command changes nothing visible
  if (w == 0 || h == 0 || x >= paper_dots_) {
    note("page area " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + " is empty or off the paper");
    return;
  }
  if (h > kMaxPageDots) note("page area taller than " + std::to_string(kMaxPageDots) + " dots is cut to that height");
  page_->x = x;
  page_->y = std::min(y, kMaxPageDots);
  page_->width = std::min(w, paper_dots_ - x);
  page_->height = std::min(h, kMaxPageDots);
  page_->reset_canvas();
}

void EscPosInterpreter::leave_page_mode(bool print) {
  if (print) print_page();
  else if (page_->canvas.has_ink()) note("page mode left with ESC S; its page is discarded");
  line_.clear();
  page_.reset();
}

// Prints the page: turned to the print direction, placed in its area, down to its last printed row.
void EscPosInterpreter::print_page() {
  if (!line_.empty()) print_line(line_spacing());
  PageMode& p = *page_;
  const Bitmap& turned = p.canvas;
  int last = turned.height() - 1;
  while (last >= 0 && !std::any_of(turned.row(last), turned.row(last) + turned.width(), [](uint8_t d) { return d; })) --last;
  if (last >= 0) {
    Bitmap band(paper_dots_, last + 1);
    band.draw(turned, p.x, 0);
    sink_.put_blank(p.y);
    sink_.put_rows(band);
  }
  p.reset_canvas();
}

}  // namespace vprinter
