// SPDX-License-Identifier: Apache-2.0
// The receipt station as ESC/POS: PrintNormal, PrintBarCode, stored bitmaps, cuts, line spacing and
// rotated printing, turned into the bytes to send. Sizes are in dots here; the caller converts map
// units. Each call either succeeds and leaves its bytes in the output, or fails and leaves nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "opos/escpos/barcode.h"
#include "opos/escpos/printer_layout.h"
#include "opos/escpos/raster.h"
#include "opos/escpos/rotated_pages.h"
#include "opos/escpos/stream_sink.h"
#include "opos/escpos/text_encoder.h"
#include "opos/opos_codes.h"

namespace opos::escpos {

class ReceiptComposer {
 public:
  explicit ReceiptComposer(const PrinterLayout& layout);

  // The bytes that bring the printer to the known plain state: ESC @, the line spacing, the font.
  // The composer forgets what it believed of the printer's style.
  std::string InitCommands();

  Status PrintNormal(std::string_view data, const std::function<int(long)>& to_dots,
                     std::string& error);
  // request.available_dots is filled in here.
  Status PrintBarCode(BarcodeRequest request, int align, std::string& error);
  // The bitmap `number` for |#B, as dots placed by align (PrinterLayout alignment values).
  void StoreBitmap(long number, RasterImage image, int align);
  void ForgetBitmap(long number) { bitmaps_.erase(number); }
  bool HasBitmap(long number) const { return bitmaps_.count(number) != 0; }
  Status CutPaper(long percent, std::string& error);
  Status RotatePrint(Long rotation, std::string& error);
  void SetLineSpacing(int dots) { encoder_.SetLineSpacing(dots); }
  void SetFont(int font) { encoder_.SetFont(font); }
  // Bytes for the printer as they are (DirectIO).
  void Raw(std::string_view bytes) { encoder_.sink()->Command(bytes); }
  // Drops what rotated printing has collected (the rotation itself goes on).
  void ClearOutput();

  bool rotating() const { return pages_ != nullptr; }
  const PrinterLayout& layout() const { return layout_; }
  // What the calls so far have produced; emptied by the call.
  std::string TakeOutput() { return std::move(out_); }

 private:
  void PrintBitmap(long number);

  PrinterLayout layout_;
  std::string out_;
  StreamSink stream_;
  TextEncoder encoder_;
  std::unique_ptr<RotatedPages> pages_;
  bool rotate_barcodes_ = false, rotate_bitmaps_ = false;
  struct Bitmap {
    RasterImage image;
    int align;
  };
  std::map<long, Bitmap> bitmaps_;
};

}  // namespace opos::escpos
