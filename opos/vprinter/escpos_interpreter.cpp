// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/escpos_interpreter.h"

#include "opos/escpos/printer_status.h"
#include "opos/vprinter/png_io.h"
#include "opos/vprinter/printer_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vprinter {

namespace {

constexpr int LF = 0x0A, HT = 0x09, FF = 0x0C, CR = 0x0D, CAN = 0x18;
constexpr int DLE = 0x10, ESC = 0x1B, FS = 0x1C, GS = 0x1D;
// A page of page mode may be as tall as this; taller areas are cut to it (and noted).
constexpr int kMaxPageDots = 4096;
// Raster images are read and printed this many rows at a time.
constexpr int kImageBandRows = 128;

std::string Hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
  return text;
}

// ESC/POS often accepts a digit character for a small number: 0 or '0', 1 or '1'.
int SmallNumber(int n) { return n >= '0' && n <= '9' ? n - '0' : n; }

}  // namespace

// Page mode (ESC L): lines are laid into the page area in the print direction (ESC T), and the whole
// page is printed at FF / ESC FF. Lines are laid out in the direction's own (logical) frame and turned
// into the paper's frame as they are drawn, so one page can hold text in several directions.
struct EscPosInterpreter::PageMode {
  int x = 0, y = 0, width = 0, height = 0;  // area on the paper (ESC W)
  int direction = 0;            // ESC T: 0 upright, 1 turned left, 2 half turn, 3 turned right
  Bitmap canvas;                // the area, in the paper's frame
  bool drawn = false;           // whether anything was drawn on the canvas since it was cleared
  int top = 0;                  // top of the next line in the logical frame
  std::optional<int> baseline;  // GS $: where the next line stands

  int LogicalWidth() const { return direction % 2 ? height : width; }
  // A blank canvas of the area's size. The area is up to a megabyte of dots and programs send ESC L,
  // ESC W and FF often, so the canvas is made when something is first drawn on it, kept as it is
  // while nothing is, and cleared in place while the area keeps its size.
  void ResetCanvas() {
    if (canvas.width() != width || canvas.height() != height)
      canvas = Bitmap();
    else if (drawn)
      canvas.Clear();
    drawn = false;
    Restart();
  }
  bool HasInk() const { return drawn && canvas.HasInk(); }
  // A new direction starts again at its own starting corner.
  void Restart() {
    top = 0;
    baseline.reset();
  }
  // Draws a band laid out in the logical frame at (lx, ly).
  void Draw(const Bitmap& band, int lx, int ly) {
    if (canvas.empty()) canvas = Bitmap(width, height);
    drawn = true;
    const int bw = band.width(), bh = band.height();
    switch (direction) {
      case 1: canvas.Draw(band.RotatedCounterclockwise(), ly, height - lx - bw); break;
      case 2: canvas.Draw(band.RotatedHalfTurn(), width - lx - bw, height - ly - bh); break;
      case 3: canvas.Draw(band.RotatedClockwise(), width - ly - bh, lx); break;
      default: canvas.Draw(band, lx, ly); break;
    }
  }
  // The top at which a band of `rows` goes: under the previous line, or standing on GS $.
  int Place(int rows) {
    const int t = baseline ? *baseline - rows : top;
    baseline.reset();
    return t;
  }
};

EscPosInterpreter::EscPosInterpreter(const PrinterOptions& options, RowSink& sink,
                                     RenderReport& report)
    : options_(options),
      sink_(sink),
      report_(report),
      glyphs_(GlyphRasterizer::ForDpi(options.dpi)),
      paper_dots_(options.PaperDots()) {
  Initialize();
  double_byte_ = options_.double_byte;
}

EscPosInterpreter::~EscPosInterpreter() = default;

void EscPosInterpreter::Initialize() {
  font_ = 0;
  emphasized_ = reverse_ = upside_down_ = rotated_ = false;
  underline_ = right_spacing_ = align_ = left_margin_ = 0;
  scale_x_ = scale_y_ = 1;
  line_spacing_ = std::max(1, static_cast<int>(std::lround(30 * options_.dpi / double(kBaseDpi))));
  print_width_ = paper_dots_;
  double_byte_ = options_.double_byte;
  kanji_mode_ = 0;
  pending_lead_ = -1;
  tab_stops_.clear();
  for (int i = 1; i <= 32; ++i) tab_stops_.push_back(i * 8 * glyphs_->cell_width(0));
  barcode_height_ = 162;
  barcode_module_ = 3;
  hri_position_ = hri_font_ = 0;
  symbols_.Reset();
  decoder_.SelectCodeTable(0);
  line_.Clear();
  page_.reset();
  graphics_.reset();
}

int EscPosInterpreter::Arg() {
  const int c = in_->Get();
  if (c < 0) throw Truncated{};
  return c;
}

void EscPosInterpreter::Skip(long n) {
  while (n-- > 0) Arg();
}

void EscPosInterpreter::Note(std::string text) { report_.Note(command_start_, std::move(text)); }
void EscPosInterpreter::NoteAt(uint64_t offset, std::string text) {
  report_.Note(offset, std::move(text));
}

void EscPosInterpreter::Run(ByteReader& in) {
  in_ = &in;
  try {
    for (;;) {
      command_start_ = in.Offset();
      const int c = in.Get();
      if (c < 0) break;
      if (pending_lead_ >= 0 && c < 0x20) {
        NoteAt(pending_lead_offset_, "GBK character cut short by " + Hex(c));
        pending_lead_ = -1;
      }
      switch (c) {
        case LF: PrintLine(line_spacing()); break;
        case CR: break;  // carriage return alone does nothing while automatic line feed is off
        case HT: HorizontalTab(); break;
        case FF:
          if (page_)
            LeavePageMode(true);
          else if (!line_.empty())
            PrintLine(line_spacing());
          break;
        case CAN:
          if (page_) page_->ResetCanvas();
          line_.Clear();
          break;
        case ESC: Escape(); break;
        case GS: GroupSeparator(); break;
        case FS: FileSeparator(); break;
        case DLE: DataLinkEscape(); break;
        default:
          if (c < 0x20 || c == 0x7F)
            Note("control byte " + Hex(c) + " skipped");
          else
            TextByte(c);
      }
    }
  } catch (const Truncated&) {
    Note("job ends inside a command; the command is dropped");
  }
  in_ = nullptr;
}

void EscPosInterpreter::Finish() {
  if (pending_lead_ >= 0) {
    NoteAt(pending_lead_offset_, "job ends inside a GBK character");
    pending_lead_ = -1;
  }
  if (page_) {
    if (page_->HasInk() || !line_.empty()) {
      NoteAt(command_start_,
             "page mode data was never printed with FF; printed at the end of the job");
      PrintPage();
    }
    page_.reset();
  }
  if (!line_.empty()) PrintLine(line_spacing());
}

// ---------------------------------------------------------------------------------------- text

TextStyle EscPosInterpreter::CurrentTextStyle() const {
  TextStyle s;
  s.scale_x = scale_x_;
  s.scale_y = scale_y_;
  s.emphasized = emphasized_;
  s.underline = underline_;
  s.reverse = reverse_;
  return s;
}

int EscPosInterpreter::AreaLeft() const { return page_ ? 0 : left_margin_; }

int EscPosInterpreter::AreaWidth() const {
  if (page_) return page_->LogicalWidth();
  return std::max(glyphs_->cell_width(0), std::min(print_width_, paper_dots_ - left_margin_));
}

void EscPosInterpreter::TextByte(int byte) {
  if (double_byte_) {
    if (pending_lead_ >= 0) {
      const char32_t cp = decoder_.Gbk(uint8_t(pending_lead_), uint8_t(byte));
      if (cp == 0xFFFD)
        NoteAt(pending_lead_offset_,
               "bytes " + Hex(pending_lead_) + " " + Hex(byte) + " are not a GBK character");
      pending_lead_ = -1;
      PutCharacter(cp, true);
      return;
    }
    if (CharacterDecoder::IsGbkLead(uint8_t(byte))) {
      pending_lead_ = byte;
      pending_lead_offset_ = command_start_;
      return;
    }
  }
  PutCharacter(decoder_.Single(uint8_t(byte)), false);
}

void EscPosInterpreter::PutCharacter(char32_t codepoint, bool wide) {
  TextStyle style = CurrentTextStyle();
  if (wide) {
    if (kanji_mode_ & 0x04) style.scale_x = std::min(8, style.scale_x * 2);
    if (kanji_mode_ & 0x08) style.scale_y = std::min(8, style.scale_y * 2);
    if (kanji_mode_ & 0x80) style.underline = std::max(style.underline, 1);
  }
  const Bitmap& glyph = glyphs_->Glyph(codepoint, font_, wide);
  const int advance = glyph.width() + right_spacing_;
  if (rotated_) {
    // 90° rotation turns each character in its place; magnification follows the turned glyph.
    Bitmap turned = glyph.RotatedClockwise();
    if (style.emphasized) turned = turned.Emphasized();
    turned = turned.Scaled(style.scale_x, style.scale_y);
    const int width =
        (turned.width() - (style.emphasized ? style.scale_x : 0)) + right_spacing_ * style.scale_x;
    style.scale_x = style.scale_y = 1;
    style.emphasized = false;
    if (!line_.empty() && line_.cursor() + width > AreaWidth()) PrintLine(line_spacing());
    StartLine();
    line_.AddPicture(std::move(turned), width, style);
    return;
  }
  if (!line_.empty() && line_.cursor() + LineComposer::AdvanceOf(advance, style) > AreaWidth())
    PrintLine(
        line_spacing());  // the line is full: it prints, and the character starts the next one
  StartLine();
  line_.AddGlyph(&glyph, advance, style);
}

void EscPosInterpreter::PutPicture(Bitmap picture) {
  const int width = picture.width();
  if (!line_.empty() && line_.cursor() + width > AreaWidth()) PrintLine(line_spacing());
  StartLine();
  TextStyle plain;
  line_.AddPicture(std::move(picture), width, plain);
}

// Alignment and upside-down printing are taken at the start of a line and hold for all of it.
void EscPosInterpreter::StartLine() {
  if (!line_.empty()) return;
  line_align_ = align_;
  line_upside_down_ = upside_down_;
}

void EscPosInterpreter::HorizontalTab() {
  for (int stop : tab_stops_)
    if (stop > line_.cursor()) {
      if (stop < AreaWidth()) line_.set_cursor(stop);
      return;
    }
}

// ------------------------------------------------------------------------------------ output

// Prints the line and moves the paper `feed_dots` from its top (at least the line's own height).
void EscPosInterpreter::PrintLine(int feed_dots) {
  const int rows = line_.height();
  if (page_) {
    if (!line_.empty()) {
      const int top = page_->Place(rows);
      Bitmap band(page_->LogicalWidth(), rows);
      line_.Draw(band, 0, 0);
      page_->Draw(band, 0, top);
      page_->top = top + std::max(feed_dots, rows);
    } else {
      page_->top = page_->Place(0) + feed_dots;
    }
    line_.Clear();
    return;
  }
  if (line_.empty()) {
    line_.Clear();
    EmitBlank(feed_dots);
    return;
  }
  Bitmap band(paper_dots_, rows);
  int shift = 0;
  const int room = AreaWidth() - line_.ContentWidth();
  if (line_align_ == 1) shift = std::max(0, room / 2);
  if (line_align_ == 2) shift = std::max(0, room);
  line_.Draw(band, AreaLeft() + shift, 0);
  line_.Clear();
  EmitBand(line_upside_down_ ? band.RotatedHalfTurn() : band);
  EmitBlank(feed_dots - rows);
}

void EscPosInterpreter::EmitBand(const Bitmap& band) {
  if (page_) {
    const int top = page_->Place(band.height());
    page_->Draw(band, 0, top);
    page_->top = top + band.height();
    return;
  }
  sink_.PutRows(band);
}

void EscPosInterpreter::EmitBlank(int rows) {
  if (rows <= 0) return;
  if (page_)
    page_->top += rows;
  else
    sink_.PutBlank(rows);
}

// A picture on a band of its own (barcode, raster image, logo), placed by the alignment.
void EscPosInterpreter::EmitAligned(const Bitmap& picture) {
  const int width = page_ ? page_->LogicalWidth() : paper_dots_;
  Bitmap band(width, picture.height());
  const int room = AreaWidth() - picture.width();
  int x = AreaLeft();
  if (align_ == 1) x += std::max(0, room / 2);
  if (align_ == 2) x += std::max(0, room);
  if (page_) x += line_.cursor();
  band.Draw(picture, x, 0);
  EmitBand(band);
}

void EscPosInterpreter::Cut(CutKind kind, int feed_first) {
  if (!line_.empty()) PrintLine(line_spacing());
  if (page_) {
    Note("cut in page mode is ignored");
    return;
  }
  EmitBlank(feed_first);
  sink_.Cut(kind);
}

// ---------------------------------------------------------------------------------- commands

void EscPosInterpreter::Escape() {
  const int c = Arg();
  switch (c) {
    case '@': Initialize(); break;
    case '!': {
      const int n = Arg();
      font_ = n & 1;
      emphasized_ = n & 0x08;
      scale_y_ = n & 0x10 ? 2 : 1;
      scale_x_ = n & 0x20 ? 2 : 1;
      underline_ = n & 0x80 ? 1 : 0;
      break;
    }
    case '-': {
      const int n = SmallNumber(Arg());
      if (n > 2)
        Note("underline " + std::to_string(n) + " is not 0-2");
      else
        underline_ = n;
      break;
    }
    case 'E':  // emphasis
    case 'G':  // double strike, which looks like emphasis on a thermal head
      emphasized_ = Arg() & 1;
      break;
    case 'M': {
      const int n = SmallNumber(Arg());
      if (n > 1) Note("font " + std::to_string(n) + " is not on this printer; font B used");
      font_ = n ? 1 : 0;
      break;
    }
    case 'a': {
      const int n = SmallNumber(Arg());
      if (n > 2)
        Note("alignment " + std::to_string(n) + " is not 0-2");
      else
        align_ = n;
      break;
    }
    case ' ': right_spacing_ = Arg(); break;
    case '2':
      line_spacing_ =
          std::max(1, static_cast<int>(std::lround(30 * options_.dpi / double(kBaseDpi))));
      break;
    case '3': line_spacing_ = Arg(); break;
    case '$': {
      const int x = Arg16();
      if (x < AreaWidth()) line_.set_cursor(x);
      break;
    }
    case '\\': {
      const int x = line_.cursor() + int16_t(Arg16());
      if (x >= 0 && x < AreaWidth()) line_.set_cursor(x);
      break;
    }
    case 'J': PrintLine(Arg()); break;
    case 'd': PrintLine(Arg() * line_spacing()); break;
    case 'e':
    case 'K':
      Arg();
      Note("reverse feed is not possible on this printer");
      break;
    case 't':
      if (const int n = Arg(); !decoder_.SelectCodeTable(n))
        Note("code table " + std::to_string(n) + " is not on this printer");
      break;
    case 'R': Arg(); break;  // international character set: the ASCII variants are not drawn
    case 'V': rotated_ = (SmallNumber(Arg()) & 3) != 0; break;
    case '{': upside_down_ = Arg() & 1; break;
    case '*': ColumnImage(Arg()); break;
    case 'D': {
      std::vector<int> stops;
      const int unit = glyphs_->cell_width(font_) + right_spacing_;
      for (int n = Arg(), last = 0; n != 0; n = Arg()) {
        if (n > last && stops.size() < 32) stops.push_back(n * unit);
        last = n;
      }
      tab_stops_ = stops;
      break;
    }
    case 'L': EnterPageMode(); break;
    case 'S':
      if (page_) LeavePageMode(false);
      break;
    case FF:
      if (page_) PrintPage();
      break;
    case 'T': {
      const int n = SmallNumber(Arg());
      if (n > 3)
        Note("print direction " + std::to_string(n) + " is not 0-3");
      else if (page_) {
        if (!line_.empty()) PrintLine(line_spacing());
        page_->direction = n;
        page_->Restart();
      }
      break;
    }
    case 'W': {
      const int x = Arg16(), y = Arg16(), w = Arg16(), h = Arg16();
      SetPageArea(x, y, w, h);
      break;
    }
    case 'Z': {  // ESC Z v r k nL nH data: the 2D symbol chosen by GS Z, printed at once
      const int v = Arg(), r = Arg(), k = Arg();
      const int n = Arg16();
      std::string data;
      data.reserve(size_t(n));
      for (int i = 0; i < n; ++i) data += char(Arg());
      PrintSymbol(symbols_.PrintNow(v, r, k, std::move(data), barcode_module_));
      break;
    }
    case 'i': Cut(CutKind::Full, 0); break;
    case 'm': Cut(CutKind::Partial, 0); break;
    case 'p': {  // drawer kick: pin, on and off time in units of 2 ms
      const int pin = Arg(), on = Arg();
      Arg();
      if (drawer_kick_) drawer_kick_(pin & 1, on * 2);
      break;
    }
    case 'c': Skip(2); break;  // panel buttons, paper sensors: nothing to do without a panel
    case '=':
    case 'r':
    case 'u':
    case 'v': Arg(); break;
    case '%':
    case '?':
      Arg();
      Note("user-defined characters are not kept; the built-in font prints");
      break;
    case '&': {
      const int y = Arg(), first = Arg(), last = Arg();
      for (int ch = first; ch <= last; ++ch) Skip(long(Arg()) * y);
      Note("user-defined characters are not kept; the built-in font prints");
      break;
    }
    default: Note("unknown command ESC " + Hex(c) + " skipped"); break;
  }
}

void EscPosInterpreter::GroupSeparator() {
  const int c = Arg();
  switch (c) {
    case '!': {
      const int n = Arg();
      const int w = (n >> 4) + 1, h = (n & 15) + 1;
      if (w > 8 || h > 8) {
        Note("character size " + Hex(n) + " is outside 1-8");
      } else {
        scale_x_ = w;
        scale_y_ = h;
      }
      break;
    }
    case 'B': reverse_ = Arg() & 1; break;
    case 'L': left_margin_ = std::min(Arg16(), paper_dots_ - glyphs_->cell_width(0)); break;
    case 'W': {
      const int w = Arg16();
      print_width_ = w ? w : paper_dots_;
      break;
    }
    case 'V': {
      const int m = Arg();
      if (m == 0 || m == 48)
        Cut(CutKind::Full, 0);
      else if (m == 1 || m == 49)
        Cut(CutKind::Partial, 0);
      else if (m == 65 || m == 97)
        Cut(CutKind::Full, Arg());
      else if (m == 66 || m == 98)
        Cut(CutKind::Partial, Arg());
      else if (m == 103 || m == 104)
        Cut(m == 103 ? CutKind::Full : CutKind::Partial, Arg());
      else
        Note("cut mode " + std::to_string(m) + " is unknown");
      break;
    }
    case 'h': {
      const int n = Arg();
      if (n == 0)
        Note("barcode height 0 ignored");
      else
        barcode_height_ = n;
      break;
    }
    case 'w': {
      const int n = Arg();
      if (n < 1 || n > 6)
        Note("barcode module width " + std::to_string(n) + " is not 1-6");
      else
        barcode_module_ = n;
      break;
    }
    case 'H': hri_position_ = SmallNumber(Arg()) & 3; break;
    case 'f': hri_font_ = SmallNumber(Arg()) & 1; break;
    case 'k': Barcode(Arg()); break;
    case 'v': {
      if (const int zero = Arg(); zero != '0') {
        Note("unknown command GS v " + Hex(zero) + " skipped");
        break;
      }
      RasterImage();
      break;
    }
    case '$': {
      const int y = Arg16();
      if (page_) page_->baseline = y;
      break;
    }
    case '\\': {
      const int dy = int16_t(Arg16());
      if (page_) page_->baseline = std::max(0, page_->top + line_.height() + dy);
      break;
    }
    case 'r': {
      const int n = SmallNumber(Arg());
      in_->Respond(std::string(1, n == 1 || n == 2 ? '\0' : char(opos::escpos::kStatusFixedBits)));
      break;
    }
    case 'I': {
      const int n = SmallNumber(Arg());
      if (n == 1)
        in_->Respond(std::string(1, '\x20'));
      else if (n == 2)
        in_->Respond(std::string(1, '\x02'));
      else if (n == 3)
        in_->Respond(std::string(1, '\x00'));
      else
        in_->Respond(std::string("_vprinter") + '\0');
      break;
    }
    case 'a':
    case 'b':
    case 'E':
    case 'T': Arg(); break;
    case 'P': Skip(2); break;
    case '^': Skip(3); break;
    case ':': break;
    case '(': {
      const int fn = Arg();
      const int length = Arg16();
      if (fn == 'L') {
        Graphics(length);
        break;
      }
      if (fn == 'k') {
        TwoDimensional(length);
        break;
      }
      Skip(length);
      Note("GS ( " + std::string(1, char(fn)) + " skipped");
      break;
    }
    case '8': {
      const int fn = Arg();
      long length = Arg16();
      length |= long(Arg16()) << 16;
      if (fn == 'L') {
        Graphics(length);
        break;
      }
      Skip(length);
      Note("GS 8 " + std::string(1, char(fn)) + " skipped");
      break;
    }
    case '*': {
      const int x = Arg(), y = Arg();
      Skip(long(x) * y * 8);
      Note("downloaded bit images are not kept");
      break;
    }
    case '/':
      Arg();
      Note("downloaded bit image not defined");
      break;
    case 'Z': PrintSymbol(symbols_.SelectType(SmallNumber(Arg()))); break;
    default: Note("unknown command GS " + Hex(c) + " skipped"); break;
  }
}

void EscPosInterpreter::FileSeparator() {
  const int c = Arg();
  switch (c) {
    case '&': double_byte_ = true; break;
    case '.':
      double_byte_ = false;
      pending_lead_ = -1;
      break;
    case '!': kanji_mode_ = Arg(); break;
    case '-': {
      const int n = SmallNumber(Arg());
      kanji_mode_ = (kanji_mode_ & ~0x80) | (n ? 0x80 : 0);
      break;
    }
    case 'W': {
      const bool quadruple = Arg() & 1;
      kanji_mode_ = quadruple ? (kanji_mode_ | 0x0C) : (kanji_mode_ & ~0x0C);
      break;
    }
    case 'S': Skip(2); break;
    case 'C': Arg(); break;
    case 'p': {
      const int n = Arg(), m = Arg();
      StoredLogo(n, m);
      break;
    }
    case 'q': {
      const int count = Arg();
      for (int i = 0; i < count; ++i) {
        const long x = Arg16(), y = Arg16();
        Skip(x * y * 8);
      }
      Note("stored logos sent with FS q are not kept; FS p prints the --logo picture");
      break;
    }
    case '2':
      Skip(2 + 72);
      Note("user-defined Chinese characters are not kept");
      break;
    case '(': {
      Arg();
      Skip(Arg16());
      Note("FS ( command skipped");
      break;
    }
    default: Note("unknown command FS " + Hex(c) + " skipped"); break;
  }
}

void EscPosInterpreter::DataLinkEscape() {
  const int c = Arg();
  if (c == 0x04) {  // DLE EOT n: real-time status, answered at once
    const int n = Arg();
    if (n >= 1 && n <= 4) {
      if (!in_->AnswersStatusOnReceipt())
        in_->Respond(std::string(1, char(opos::escpos::kStatusFixedBits)));
    } else if (n == 7 || n == 8) {
      Arg();
      in_->Respond(std::string(1, char(opos::escpos::kStatusFixedBits)));
    } else {
      Note("DLE EOT " + std::to_string(n) + " is not a status request");
    }
  } else if (c == 0x05) {
    Arg();
  } else if (c == 0x14) {
    Arg();
    Arg();
    Arg();
  } else {
    Note("DLE followed by " + Hex(c) + " skipped");
  }
}

// ------------------------------------------------------------------------------ pictures

// ESC * m nL nH: a bit image of columns, 8 or 24 dots tall, printed as part of the line.
void EscPosInterpreter::ColumnImage(int mode) {
  const int columns = Arg16();
  int bytes_per_column, sx, sy;
  switch (mode) {
    case 0:
      bytes_per_column = 1;
      sx = 2;
      sy = 3;
      break;
    case 1:
      bytes_per_column = 1;
      sx = 1;
      sy = 3;
      break;
    case 32:
      bytes_per_column = 3;
      sx = 2;
      sy = 1;
      break;
    case 33:
      bytes_per_column = 3;
      sx = 1;
      sy = 1;
      break;
    default:
      Skip(long(columns) * (mode >= 32 ? 3 : 1));
      Note("bit image mode " + std::to_string(mode) + " is unknown");
      return;
  }
  const int kept = std::min(columns, AreaWidth() / sx);  // columns past the paper edge are dropped
  Bitmap image(kept, bytes_per_column * 8);
  for (int x = 0; x < columns; ++x)
    for (int b = 0; b < bytes_per_column; ++b) {
      const int bits = Arg();
      if (x >= kept) continue;
      for (int bit = 0; bit < 8; ++bit)
        if (bits & (0x80 >> bit)) image.set(x, b * 8 + bit);
    }
  if (kept < columns) Note("bit image is wider than the paper; cut at the edge");
  PutPicture(image.Scaled(sx, sy));
}

// GS v 0 m xL xH yL yH d…: a raster image on bands of its own, read and printed a band at a time.
void EscPosInterpreter::RasterImage() {
  const int m = SmallNumber(Arg());
  const int width_bytes = Arg16(), rows = Arg16();
  if (m > 3) {
    Skip(long(width_bytes) * rows);
    Note("raster image mode " + std::to_string(m) + " is unknown; image skipped");
    return;
  }
  const int sx = m & 1 ? 2 : 1, sy = m & 2 ? 2 : 1;
  // Taller than the tallest picture a receipt holds: a mistake, not metres of paper to print.
  // Senders split tall pictures into bands of their own.
  if (long(rows) * sy > kMaxPageDots) {
    Skip(long(width_bytes) * rows);
    Note("raster image " + std::to_string(long(rows) * sy) + " dots tall is taller than " +
         std::to_string(kMaxPageDots) + " dots; image skipped");
    return;
  }
  if (!line_.empty()) PrintLine(line_spacing());
  const int kept = std::min(width_bytes * 8, AreaWidth() / sx);
  if (kept < width_bytes * 8) Note("raster image is wider than the paper; cut at the edge");
  for (int done = 0; done < rows;) {
    const int band_rows = std::min(kImageBandRows, rows - done);
    Bitmap band(kept, band_rows);
    for (int y = 0; y < band_rows; ++y) {
      uint8_t* row = band.Row(y);
      for (int b = 0; b < width_bytes; ++b) {
        int bits;
        try {
          bits = Arg();
        } catch (const Truncated&) {  // the rows that arrived whole still print
          Bitmap arrived(kept, y);
          for (int r = 0; r < y; ++r) std::copy_n(band.Row(r), kept, arrived.Row(r));
          if (y > 0) EmitAligned(arrived.Scaled(sx, sy));
          throw;
        }
        for (int bit = 0; bit < 8; ++bit) {
          const int x = b * 8 + bit;
          if (x < kept && (bits & (0x80 >> bit))) row[x] = 1;
        }
      }
    }
    EmitAligned(band.Scaled(sx, sy));
    done += band_rows;
  }
}

// GS ( L / GS 8 L: graphics. Function 112 stores a one-bit raster in the print buffer, function 50
// prints it; `length` counts the bytes after pL pH (or p1–p4).
void EscPosInterpreter::Graphics(long length) {
  if (length < 2) {
    Skip(length);
    Note("graphics command too short");
    return;
  }
  Arg();  // m: always 48
  const int fn = Arg();
  length -= 2;
  if (fn == 50 || fn == 2) {
    Skip(length);
    if (!graphics_) {
      Note("graphics printed before any were stored");
      return;
    }
    if (!line_.empty()) PrintLine(line_spacing());
    EmitAligned(*graphics_);
    graphics_.reset();
    return;
  }
  if (fn != 112 || length < 8) {
    Skip(length);
    Note("graphics function " + std::to_string(fn) + " skipped");
    return;
  }
  const int tone = Arg(), bx = Arg(), by = Arg(), colour = Arg();
  const int width = Arg16(), height = Arg16();
  length -= 8;
  const long data = long((width + 7) / 8) * height;
  if (tone != 48 || data > length || bx < 1 || bx > 2 || by < 1 || by > 2) {
    Skip(length);
    Note("graphics other than one-bit rasters (tone " + std::to_string(tone) + ", colour " +
         std::to_string(colour) + ") skipped");
    return;
  }
  const int kept_width = std::min(width, AreaWidth() / bx),
            kept_height = std::min(height, kMaxPageDots);
  if (kept_width < width || kept_height < height)
    Note("graphics larger than the print area are cut to it");
  Bitmap image(kept_width, kept_height);
  const int row_bytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int b = 0; b < row_bytes; ++b) {
      const int bits = Arg();
      if (y >= kept_height) continue;
      for (int bit = 0; bit < 8; ++bit)
        if ((bits & (0x80 >> bit)) && b * 8 + bit < kept_width) image.set(b * 8 + bit, y);
    }
  Skip(length - data);
  graphics_ = image.Scaled(bx, by);
}

// GS k: the bars from libzint, magnified by the module width, with the human-readable text.
void EscPosInterpreter::Barcode(int m) {
  const auto symbology = SymbologyOfCommand(m);
  std::string data;
  if (m < 65) {
    for (int c = Arg(); c != 0; c = Arg())
      if (data.size() < 255) data += char(c);
  } else {
    const int n = Arg();
    for (int i = 0; i < n; ++i) data += char(Arg());
  }
  if (!symbology || (m > 6 && m < 65)) {
    Note("barcode system " + std::to_string(m) + " is not on this printer");
    return;
  }
  const BarcodeResult result = EncodeBarcode(*symbology, data);
  if (!result.barcode) {
    Note("barcode not printed: " + result.error);
    return;
  }
  const EncodedBarcode& bars = *result.barcode;
  const int bars_width = int(bars.modules.size()) * barcode_module_;
  if (bars_width > AreaWidth()) {
    Note(std::string(SymbologyName(*symbology)) + " barcode is " + std::to_string(bars_width) +
         " dots wide, wider than the print area; not printed");
    return;
  }
  if (!line_.empty()) PrintLine(line_spacing());

  const bool above = hri_position_ == 1 || hri_position_ == 3, below = hri_position_ >= 2;
  const int text_h = glyphs_->cell_height(hri_font_), gap = 2;
  const int bars_top = above ? text_h + gap : 0;
  Bitmap picture(bars_width, bars_top + barcode_height_ + (below ? gap + text_h : 0));
  for (size_t i = 0; i < bars.modules.size(); ++i)
    if (bars.modules[i])
      picture.Fill(int(i) * barcode_module_, bars_top, barcode_module_, barcode_height_);
  auto draw_text = [&](int top) {
    const std::string& text = bars.human_readable;
    const int cw = glyphs_->cell_width(hri_font_);
    int x = (bars_width - int(text.size()) * cw) / 2;
    for (char ch : text) {
      picture.Draw(glyphs_->Glyph(char32_t(static_cast<unsigned char>(ch)), hri_font_, false), x,
                   top);
      x += cw;
    }
  };
  if (above) draw_text(0);
  if (below) draw_text(bars_top + barcode_height_ + gap);
  EmitAligned(picture);
}

// GS ( k pL pH cn fn …: the whole command is read first, so its length alone decides where the next
// command starts.
void EscPosInterpreter::TwoDimensional(long length) {
  std::string body;
  body.reserve(size_t(length));
  for (long i = 0; i < length; ++i) body += char(Arg());
  PrintSymbol(symbols_.Function(body));
}

// The notes of a 2D symbol command, and its symbol when it prints one: on a band of its own, placed
// by the alignment like a barcode; one wider than the print area is not printed.
void EscPosInterpreter::PrintSymbol(SymbolCommands::Outcome outcome) {
  for (auto& text : outcome.notes) Note(std::move(text));
  if (!outcome.print) return;
  const SymbolToPrint& job = *outcome.print;
  const char* name = SymbolName(job.symbol.kind);
  const SymbolResult encoded = EncodeSymbol(job.symbol, job.data);
  if (!encoded.matrix) {
    Note(std::string(name) + " not printed: " + encoded.error);
    return;
  }
  if (!encoded.note.empty()) Note(std::string(name) + ": " + encoded.note);
  const int width = encoded.matrix->columns * job.module_width;
  if (width > AreaWidth()) {
    Note(std::string(name) + " is " + std::to_string(width) +
         " dots wide, wider than the print area; not printed");
    return;
  }
  if (!line_.empty()) PrintLine(line_spacing());
  EmitAligned(DrawSymbol(*encoded.matrix, job.module_width, job.row_height));
}

const Bitmap& EscPosInterpreter::Logo() {
  if (logo_) return *logo_;
  if (!options_.logo_path.empty()) {
    std::string error;
    if (auto picture = ReadPng(options_.logo_path, error)) {
      logo_ = std::move(*picture);
      return *logo_;
    }
    Note("logo " + options_.logo_path + " not read (" + error + "); a placeholder prints");
  }
  // A framed placeholder with the word LOGO, so a missing logo is plain to see.
  const int width = std::min(AreaWidth(), 320), height = 96;
  Bitmap frame(width, height);
  frame.Fill(0, 0, width, 3);
  frame.Fill(0, height - 3, width, 3);
  frame.Fill(0, 0, 3, height);
  frame.Fill(width - 3, 0, 3, height);
  const std::string word = "LOGO";
  const int cw = glyphs_->cell_width(0) * 2, ch = glyphs_->cell_height(0) * 2;
  int x = (width - int(word.size()) * cw) / 2;
  for (char c : word) {
    frame.Draw(glyphs_->Glyph(char32_t(c), 0, false).Scaled(2, 2), x, (height - ch) / 2);
    x += cw;
  }
  logo_ = std::move(frame);
  return *logo_;
}

void EscPosInterpreter::StoredLogo(int n, int mode) {
  mode = SmallNumber(mode);
  if (!line_.empty()) PrintLine(line_spacing());
  const Bitmap& picture = Logo();
  if (mode & 3)
    EmitAligned(picture.Scaled(mode & 1 ? 2 : 1, mode & 2 ? 2 : 1));
  else
    EmitAligned(picture);
}

// --------------------------------------------------------------------------------- page mode

void EscPosInterpreter::EnterPageMode() {
  if (page_) return;
  if (!line_.empty()) PrintLine(line_spacing());
  page_ = std::make_unique<PageMode>();
  page_->width = paper_dots_;
  page_->height = std::min(kMaxPageDots, int(1662 * options_.dpi / double(kBaseDpi)));
  page_->ResetCanvas();
}

void EscPosInterpreter::SetPageArea(int x, int y, int w, int h) {
  if (!page_)
    return;  // the area belongs to page mode; outside it the command changes nothing visible
  if (w == 0 || h == 0 || x >= paper_dots_) {
    Note("page area " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) +
         " is empty or off the paper");
    return;
  }
  if (h > kMaxPageDots)
    Note("page area taller than " + std::to_string(kMaxPageDots) + " dots is cut to that height");
  page_->x = x;
  page_->y = std::min(y, kMaxPageDots);
  page_->width = std::min(w, paper_dots_ - x);
  page_->height = std::min(h, kMaxPageDots);
  page_->ResetCanvas();
}

void EscPosInterpreter::LeavePageMode(bool print) {
  if (print)
    PrintPage();
  else if (page_->HasInk())
    Note("page mode left with ESC S; its page is discarded");
  line_.Clear();
  page_.reset();
}

// Prints the page: turned to the print direction, placed in its area, down to its last printed row.
void EscPosInterpreter::PrintPage() {
  if (!line_.empty()) PrintLine(line_spacing());
  PageMode& p = *page_;
  const Bitmap& turned = p.canvas;
  int last = p.drawn ? turned.height() - 1 : -1;
  while (last >= 0 && !std::any_of(turned.Row(last), turned.Row(last) + turned.width(),
                                   [](uint8_t d) { return d; }))
    --last;
  if (last >= 0) {
    Bitmap band(paper_dots_, last + 1);
    band.Draw(turned, p.x, 0);
    sink_.PutBlank(p.y);
    sink_.PutRows(band);
  }
  p.ResetCanvas();
}

}  // namespace vprinter
