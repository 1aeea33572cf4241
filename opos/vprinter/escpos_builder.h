// SPDX-License-Identifier: Apache-2.0
// Builds ESC/POS byte streams by name, for the sample receipt, tests and benchmarks.
#pragma once

#include "opos/vprinter/bitmap.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace vprinter {

class EscPosBuilder {
 public:
  EscPosBuilder& Bytes(std::initializer_list<int> list) {
    for (int b : list) out_ += char(b);
    return *this;
  }
  EscPosBuilder& Text(std::string_view s) {
    out_ += s;
    return *this;
  }
  EscPosBuilder& Line(std::string_view s) {
    out_ += s;
    out_ += '\n';
    return *this;
  }
  EscPosBuilder& Initialize() { return Bytes({0x1B, '@'}); }
  EscPosBuilder& Align(int n) { return Bytes({0x1B, 'a', n}); }
  EscPosBuilder& Emphasized(bool on) { return Bytes({0x1B, 'E', on}); }
  EscPosBuilder& Underline(int dots) { return Bytes({0x1B, '-', dots}); }
  EscPosBuilder& Font(int n) { return Bytes({0x1B, 'M', n}); }
  EscPosBuilder& Size(int w, int h) { return Bytes({0x1D, '!', (w - 1) << 4 | (h - 1)}); }
  EscPosBuilder& Reverse(bool on) { return Bytes({0x1D, 'B', on}); }
  EscPosBuilder& line_spacing(int dots) { return Bytes({0x1B, '3', dots}); }
  EscPosBuilder& FeedLines(int n) { return Bytes({0x1B, 'd', n}); }
  EscPosBuilder& FeedDots(int n) { return Bytes({0x1B, 'J', n}); }
  EscPosBuilder& Cut(bool partial = false) { return Bytes({0x1D, 'V', partial ? 1 : 0}); }
  EscPosBuilder& Chinese(bool on) { return Bytes({0x1C, on ? '&' : '.'}); }
  EscPosBuilder& BarcodeHeight(int dots) { return Bytes({0x1D, 'h', dots}); }
  EscPosBuilder& BarcodeModule(int dots) { return Bytes({0x1D, 'w', dots}); }
  EscPosBuilder& BarcodeText(int position) { return Bytes({0x1D, 'H', position}); }
  // GS k m n d…, with m = 65–73.
  EscPosBuilder& Barcode(int m, std::string_view data) {
    Bytes({0x1D, 'k', m, int(data.size())});
    return Text(data);
  }
  // GS ( k pL pH cn fn params: one function of a 2D symbology (cn 48 PDF417, 49 QR, 53 Aztec, 54 DataMatrix).
  EscPosBuilder& SymbolFunction(int cn, int fn, std::string_view params) {
    const size_t length = params.size() + 2;
    Bytes({0x1D, '(', 'k', int(length & 0xFF), int(length >> 8), cn, fn});
    return Text(params);
  }
  EscPosBuilder& SymbolFunction(int cn, int fn, std::initializer_list<int> params) {
    std::string p;
    for (int b : params) p += char(b);
    return SymbolFunction(cn, fn, p);
  }
  // Function 80 stores the data, 81 prints it.
  EscPosBuilder& SymbolStore(int cn, std::string_view data) {
    return SymbolFunction(cn, 80, "0" + std::string(data));
  }
  EscPosBuilder& SymbolPrint(int cn) { return SymbolFunction(cn, 81, {'0'}); }
  // A QR Code, model 2: module size in dots, error correction 0-3 (L M Q H).
  EscPosBuilder& QrCode(std::string_view data, int module = 4, int level = 1) {
    SymbolFunction(49, 65, {'2', 0})
        .SymbolFunction(49, 67, {module})
        .SymbolFunction(49, 69, {'0' + level});
    return SymbolStore(49, data).SymbolPrint(49);
  }
  // A PDF417 symbol: data columns (0: chosen), module width and row height in module widths.
  EscPosBuilder& Pdf417(std::string_view data, int columns = 0, int module = 2, int row_ratio = 3) {
    SymbolFunction(48, 65, {columns})
        .SymbolFunction(48, 67, {module})
        .SymbolFunction(48, 68, {row_ratio});
    return SymbolStore(48, data).SymbolPrint(48);
  }
  // GS v 0: the bitmap as a raster image, mode 0–3.
  EscPosBuilder& Raster(const Bitmap& image, int mode = 0) {
    const int wb = (image.width() + 7) / 8, h = image.height();
    Bytes({0x1D, 'v', '0', mode, wb & 0xFF, wb >> 8, h & 0xFF, h >> 8});
    for (int y = 0; y < h; ++y)
      for (int b = 0; b < wb; ++b) {
        int bits = 0;
        for (int i = 0; i < 8; ++i)
          if (b * 8 + i < image.width() && image.at(b * 8 + i, y)) bits |= 0x80 >> i;
        out_ += char(bits);
      }
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

}  // namespace vprinter
