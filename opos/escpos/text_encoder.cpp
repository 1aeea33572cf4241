// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/text_encoder.h"

#include <algorithm>
#include <string>

#include "platform/ansi_text.h"

namespace opos::escpos {
namespace {

// Turns parsed print text into calls on a content sink. Encode sends each token to TextBytes,
// EndLine or Sequence, while state_ mirrors the style, double-byte mode and open line as the
// printer has them. This lets style changes be skipped when nothing changes and gives the sink
// widths and advances in dots. A finished line normally returns the style to plain, and
// double-byte mode is left before a line ends or raw bytes go out.
constexpr char ESC = 0x1B, FS = 0x1C, GS = 0x1D;

std::string Cmd(char a, char b, int n) { return {a, b, static_cast<char>(n)}; }

}  // namespace

void TextEncoder::StartLine() {
  // Alignment goes out just before the line's first text, because ESC a works only at the start of
  // a line.
  if (state_.line_open) return;
  sink_->Align(state_.align);
  state_.line_open = true;
}

void TextEncoder::LeaveDoubleByte() {
  if (!state_.double_byte) return;
  sink_->Command(std::string{FS, '.'});
  state_.double_byte = false;
}

void TextEncoder::SendSize() {
  // Width sits in the high four bits and height in the low four, each less 1: double width with
  // triple height is 12 hex.
  sink_->Command(Cmd(GS, '!', (state_.width - 1) << 4 | (state_.height - 1)));
}

void TextEncoder::TextBytes(std::string_view bytes) {
  const int cell = CellWidth(layout_.font);
  std::string run;
  int run_width = 0;
  // Hands over the text gathered so far. It must run before a command is sent, or that command
  // would overtake text standing ahead of it.
  auto flush = [&] {
    if (run.empty()) return;
    StartLine();
    sink_->Text(run, run_width);
    run.clear();
    run_width = 0;
  };
  int column = 0;  // cells since the start of this run, for tab stops
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Needs both bytes of the pair: a lead byte at the end of the text, or before an unfit trail
    // byte, is printed as a single byte.
    if (tillkit::IsGbkLeadByte(c) && i + 1 < bytes.size() &&
        tillkit::IsGbkTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
      if (!state_.double_byte) {
        flush();
        sink_->Command(std::string{FS, '&'});
        state_.double_byte = true;
      }
      run += bytes.substr(i, 2);
      // A double-byte character takes two cells: 48 dots with a 12-dot cell at double width.
      run_width += 2 * cell * state_.width;
      column += 2;
      ++i;
      continue;
    }
    if (state_.double_byte) {
      flush();
      LeaveDoubleByte();
    }
    if (c == '\t') {
      // From column 5 the tab takes 3 cells, from column 8 a full 8.
      const int cells = 8 - column % 8;  // the printer's default tab stops, every 8 cells
      run += '\t';
      run_width += cells * cell * state_.width;
      column += cells;
    } else if (c < 0x20 || c == 0x7F) {
      flush();
      sink_->Command(std::string(1, static_cast<char>(c)));
      continue;
    } else {
      run += static_cast<char>(c);
      run_width += cell * state_.width;
      ++column;
    }
  }
  flush();
  // The tallest text decides the height of the line.
  state_.line_height = std::max(state_.line_height, CellHeight(layout_.font) * state_.height);
}

void TextEncoder::EndLine(std::string_view bytes, int advance, bool resets) {
  LeaveDoubleByte();
  sink_->EndLine(bytes, advance);
  state_.line_open = false;
  state_.line_height = 0;
  if (!resets) return;
  // The characteristics of a print line end with it.
  if (state_.bold) sink_->Command(Cmd(ESC, 'E', 0));
  if (state_.underline) sink_->Command(Cmd(ESC, '-', 0));
  if (state_.width != 1 || state_.height != 1) sink_->Command(Cmd(GS, '!', 0));
  if (state_.reverse) sink_->Command(Cmd(GS, 'B', 0));
  // The fresh State also drops the alignment, so that holds for one line only.
  const State kept = state_;
  state_ = State{};
  state_.double_byte = kept.double_byte;
}

void TextEncoder::EndOpenLine() {
  // A tall line advances by its own height: 48 dots of text at a spacing of 30 give 48.
  if (state_.line_open) EndLine("\n", std::max(layout_.line_spacing, state_.line_height), true);
}

void TextEncoder::Feed(char command, long count, int unit_advance) {
  // ESC d / ESC J / ESC e take at most 255 each.
  bool first = true;
  // A count of 600 goes out as 255, 255 and 90.
  while (count > 0) {
    const int n = static_cast<int>(std::min<long>(count, 255));
    count -= n;
    std::string bytes =
        command == 'e' || command == 'd' || command == 'J' ? Cmd(ESC, command, n) : std::string();
    int advance = n * unit_advance;
    if (first && state_.line_open) {
      // The feed prints the open line first: its height counts once.
      advance = std::max(state_.line_height, unit_advance) + (n - 1) * unit_advance;
      if (command == 'J') advance = state_.line_height + n;
      if (command == 'e') advance = 0;
      EndLine(bytes, advance, true);
    } else {
      sink_->EndLine(bytes, command == 'e' ? 0 : advance);
    }
    first = false;
  }
}

void TextEncoder::Sequence(const Token& t, const std::function<int(long)>& to_dots,
                           const std::function<void(long)>& print_bitmap) {
  const std::string& name = t.name;
  // -1 stands for a missing number; each sequence then takes its own default, such as one line or
  // 100 percent.
  const long number = t.number.value_or(-1);
  if (name == "N") {
    LeaveDoubleByte();
    sink_->Command(std::string{ESC, 'E', 0, ESC, '-', 0, GS, '!', 0, GS, 'B', 0});
    // Text already sent still waits in the printer's line, so the line stays open and keeps its
    // height while the style is cleared.
    const bool open = state_.line_open;
    const int height = state_.line_height;
    state_ = State{};
    state_.line_open = open;
    state_.line_height = height;
    return;
  }
  if (name == "lA" || name == "cA" || name == "rA") {
    // Once text has gone out the alignment is fixed, and a change in the middle of a line is
    // ignored.
    if (!state_.line_open)
      state_.align = name == "cA" ? kAlignCenter : name == "rA" ? kAlignRight : kAlignLeft;
    return;
  }
  if (name == "bC") {
    const bool bold = !t.negated;
    if (bold != state_.bold) sink_->Command(Cmd(ESC, 'E', bold ? 1 : 0));
    state_.bold = bold;
    return;
  }
  if (name == "uC") {
    const int thickness = t.negated ? 0 : number >= 2 ? 2 : 1;
    if (thickness != state_.underline) sink_->Command(Cmd(ESC, '-', thickness));
    state_.underline = thickness;
    return;
  }
  if (name == "rvC") {
    const bool reverse = !t.negated;
    if (reverse != state_.reverse) sink_->Command(Cmd(GS, 'B', reverse ? 1 : 0));
    state_.reverse = reverse;
    return;
  }
  if (name == "C" && number >= 1 && number <= 4) {
    // 1 is normal, 2 double width, 3 double height, 4 both.
    static constexpr int kWidth[] = {1, 2, 1, 2}, kHeight[] = {1, 1, 2, 2};
    state_.width = kWidth[number - 1];
    state_.height = kHeight[number - 1];
    SendSize();
    return;
  }
  if (name == "hC" || name == "vC") {
    const int scale = static_cast<int>(std::clamp<long>(number < 0 ? 1 : number, 1, 8));
    (name == "hC" ? state_.width : state_.height) = scale;
    SendSize();
    return;
  }
  if (name == "fT") {
    SetFont(number == 2 ? 1 : 0);
    return;
  }
  if (name == "lF") {
    const long lines = number < 0 ? 1 : number;
    if (lines == 0) {
      if (state_.line_open)
        EndLine(Cmd(ESC, 'd', 0), std::max(layout_.line_spacing, state_.line_height), true);
      return;
    }
    Feed('d', lines, layout_.line_spacing);
    return;
  }
  if (name == "uF") {
    const int dots = to_dots(number < 0 ? 1 : number);
    if (dots > 0) Feed('J', dots, 1);
    return;
  }
  if (name == "rF") {
    Feed('e', number < 0 ? 1 : number, 0);
    return;
  }
  if (name == "P" || name == "fP" || name == "sP") {
    const long percent = number < 0 ? 100 : number;
    // Without a cutter nothing happens at all: even an open line stays open.
    if (percent <= 0 || !layout_.cutter) return;
    const bool full = percent >= 100;
    std::string bytes;
    if (name == "P") {
      EndOpenLine();
      bytes = Cmd(GS, 'V', full ? 0 : 1);
    } else {
      EndOpenLine();
      // GS V 65 and 66 feed the paper to the cutting position before they cut; 0 and 1 above cut
      // where it stands.
      bytes = {GS, 'V', static_cast<char>(full ? 65 : 66), 0};
    }
    sink_->Cut(bytes);
    return;
  }
  if (name == "B") {
    if (number < 0) return;
    // The bitmap must start on a line of its own.
    EndOpenLine();
    print_bitmap(number);
    return;
  }
  // |iC |rC |#sC |tL |bL |sL and the like: nothing a thermal ESC/POS printer can do.
}

void TextEncoder::Encode(const std::vector<Token>& tokens, const std::function<int(long)>& to_dots,
                         const std::function<void(long)>& print_bitmap) {
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::Kind::Text: TextBytes(t.bytes); break;
      case Token::Kind::LineEnd: {
        // Text made only of control bytes sets a height without opening a line, so the height
        // counts only for an open one.
        const int height = state_.line_open ? state_.line_height : 0;
        EndLine("\n", std::max(layout_.line_spacing, height), true);
        break;
      }
      case Token::Kind::Raw:
        LeaveDoubleByte();
        sink_->Command(t.bytes);
        break;
      case Token::Kind::Sequence: Sequence(t, to_dots, print_bitmap); break;
    }
  }
}

void TextEncoder::SetLineSpacing(int dots) {
  // ESC 3 takes one byte. Keeping the clamped value makes later advances match what the printer
  // feeds.
  layout_.line_spacing = std::clamp(dots, 0, 255);
  sink_->Command(Cmd(ESC, '3', layout_.line_spacing));
}

void TextEncoder::SetFont(int font) {
  if (font == layout_.font) return;
  layout_.font = font;
  sink_->Command(Cmd(ESC, 'M', font));
}

// Sends every style attribute and the font whether changed or not, for when the printer may no
// longer match state_. Alignment is left to StartLine.
void TextEncoder::Resync() {
  LeaveDoubleByte();
  sink_->Command(std::string{
      ESC, 'E', static_cast<char>(state_.bold), ESC, '-', static_cast<char>(state_.underline), GS,
      '!', static_cast<char>((state_.width - 1) << 4 | (state_.height - 1)), GS, 'B',
      static_cast<char>(state_.reverse), ESC, 'M', static_cast<char>(layout_.font)});
}

}  // namespace opos::escpos
