// SPDX-License-Identifier: Apache-2.0
// Content laid on the paper as it comes (standard mode): alignment by ESC a, pictures as GS v 0
// bands shifted into place, barcodes aligned by ESC a or a left margin.
#pragma once

#include <string>

#include "opos/escpos/content_sink.h"
#include "opos/escpos/printer_layout.h"

namespace opos::escpos {

class StreamSink : public ContentSink {
 public:
  StreamSink(const PrinterLayout& layout, std::string& out) : layout_(layout), out_(out) {}

  void Command(std::string_view bytes) override { out_ += bytes; }
  void Align(int align) override;
  void Text(std::string_view bytes, int) override { out_ += bytes; }
  void EndLine(std::string_view bytes, int) override { out_ += bytes; }
  void Picture(const RasterImage& image, int align) override;
  void Bars(const Barcode& barcode, int align) override;
  bool Cut(std::string_view bytes) override {
    out_ += bytes;
    return true;
  }
  int LineLimit() const override { return layout_.paper_dots; }

  // The printer was reset (ESC @): its alignment is left again.
  void Reset() { printer_align_ = 0; }

 private:
  void SetPrinterAlign(int n);

  const PrinterLayout& layout_;
  std::string& out_;
  int printer_align_ = 0;  // what ESC a last set: 0 left, 1 centre, 2 right
};

}  // namespace opos::escpos
