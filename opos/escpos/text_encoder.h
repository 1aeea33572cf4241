// SPDX-License-Identifier: Apache-2.0
// The text of PrintNormal as ESC/POS: character attributes, sizes, alignment, feeds, cuts and
// bitmaps of the UnifiedPOS escape sequences, GBK characters in double-byte mode.
//
// Sequences and what they send:
//   |N            ESC E 0, ESC - 0, GS ! 0, GS B 0 (always), and the line is left-aligned
//   |lA |cA |rA   the alignment of the line they begin (ESC a); after text on the line they are ignored
//   |bC |!bC      ESC E 1 / 0            |uC |#uC |!uC   ESC - 1 (or 2 for # >= 2) / ESC - 0
//   |rvC |!rvC    GS B 1 / 0             |1C |2C |3C |4C  GS ! 0x00 / 0x10 / 0x01 / 0x11
//   |#hC |#vC     GS ! with width / height scale # (1-8), the other scale kept
//   |#fT          ESC M 0 for typeface 0 or 1, ESC M 1 for typeface 2 (kept until changed)
//   |#lF          ESC d # (default 1)    |#uF  ESC J with # map units in dots    |#rF  ESC e #
//   |#P           cut at the start of a line: GS V 0 (# 100 or none) or GS V 1 (# 1-99); |0P nothing
//   |#fP |#sP     feed to the cutter and cut: GS V 65 0 / GS V 66 0
//   |#B           bitmap # of SetBitmap, on lines of its own
//   |#E           the # following bytes unchanged
//   |iC |rC |#sC |tL |bL |sL and other sequences: nothing (no such feature on a thermal printer)
// Bold, underline, reverse, size and alignment are characteristics of a print line: they are set back
// at the end of each line (LF, or a feed that prints the line). Cuts are dropped on printers without
// a cutter and inside rotated pages. A double-byte GBK character is sent between FS & and FS ..
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "opos/escpos/content_sink.h"
#include "opos/escpos/escape_sequence.h"
#include "opos/escpos/printer_layout.h"

namespace opos::escpos {

class TextEncoder {
 public:
  struct State {
    bool bold = false;
    int underline = 0;          // 0, 1 or 2 dots
    int width = 1, height = 1;  // character scales
    bool reverse = false;
    int align = kAlignLeft;    // of the line about to start
    bool line_open = false;    // text has been sent on the current line
    int line_height = 0;       // the tallest character of the line, dots
    bool double_byte = false;  // FS & is in force
  };

  explicit TextEncoder(PrinterLayout& layout) : layout_(layout) {}

  void set_sink(ContentSink* sink) { sink_ = sink; }
  ContentSink* sink() const { return sink_; }

  // Sends one call's tokens. to_dots converts map units (|#uF); print_bitmap prints a bitmap by its
  // number once the line before it has ended.
  void Encode(const std::vector<Token>& tokens, const std::function<int(long)>& to_dots,
              const std::function<void(long)>& print_bitmap);
  // Ends a line that text left open, before something that prints on lines of its own.
  void EndOpenLine();
  // ESC 3 n and ESC M n as RecLineSpacing and RecLineChars change them.
  void SetLineSpacing(int dots);
  void SetFont(int font);
  // Sends the whole style as this encoder believes it, whatever the printer has (after output that
  // may have left the printer in another state).
  void Resync();
  // After ESC @: the printer's style is the plain one.
  void ForgetStyle() { state_ = State{}; }

  const State& state() const { return state_; }
  void Restore(const State& state) { state_ = state; }

 private:
  void Sequence(const Token& t, const std::function<int(long)>& to_dots,
                const std::function<void(long)>& print_bitmap);
  void TextBytes(std::string_view bytes);
  void StartLine();
  void EndLine(std::string_view bytes, int advance, bool resets);
  void LeaveDoubleByte();
  void SendSize();
  void Feed(char command, long count, int unit_advance);

  PrinterLayout& layout_;
  ContentSink* sink_ = nullptr;
  State state_;
};

}  // namespace opos::escpos
