// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/stream_sink.h"

#include <algorithm>

namespace opos::escpos {

// Appends content directly to a shared output string, with AlignedOffset giving the left shift in
// dots: a 200-dot picture centred on 576 dots moves by 376 / 2 = 188. SetPrinterAlign remembers
// the last ESC a, so Reset must follow a printer reset or a needed command is skipped.
int AlignedOffset(int align, int width, int line_width) {
  const int room = std::max(0, line_width - width);
  switch (align) {
    case kAlignCenter: return room / 2;
    case kAlignRight: return room;
    case kAlignLeft: return 0;
    default: return std::clamp(align, 0, room);
  }
}

void StreamSink::SetPrinterAlign(int n) {
  if (n == printer_align_) return;
  out_ += "\x1b\x61";
  out_ += static_cast<char>(n);
  printer_align_ = n;
}

void StreamSink::Align(int align) {
  SetPrinterAlign(align == kAlignCenter ? 1 : align == kAlignRight ? 2 : 0);
}

void StreamSink::Picture(const RasterImage& image, int align) {
  // GS v 0 follows ESC a on most printers: the shift is in the picture, the line stays left.
  SetPrinterAlign(0);
  out_ += RasterBands(image.ShiftedRight(AlignedOffset(align, image.width(), layout_.paper_dots)));
}

void StreamSink::Bars(const Barcode& barcode, int align) {
  if (align >= 0) {
    SetPrinterAlign(0);
    // An offset of 300 for a 200-dot barcode on 576 dots stays 300 and goes out low byte first, as
    // 2C 01.
    const int margin = AlignedOffset(align, barcode.width_dots, layout_.paper_dots);
    out_ += "\x1d\x4c";
    out_ += static_cast<char>(margin & 0xFF);
    out_ += static_cast<char>(margin >> 8);
    out_ += barcode.command;
    // The explicit length keeps the two zero bytes.
    out_ += std::string("\x1d\x4c\x00\x00", 4);
    return;
  }
  Align(align);
  out_ += barcode.command;
}

}  // namespace opos::escpos
