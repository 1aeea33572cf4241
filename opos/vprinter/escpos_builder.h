// SPDX-License-Identifier: Apache-2.0
// Builds ESC/POS byte streams by name, for the sample receipt, tests and benchmarks.
#pragma once

#include "bitmap.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace vprinter {

class EscPosBuilder {
public:
  EscPosBuilder& bytes(std::initializer_list<int> list) {
    for (int b : list) out_ += char(b);
    return *this;
  }
  EscPosBuilder& text(std::string_view s) { out_ += s; return *this; }
  EscPosBuilder& line(std::string_view s) { out_ += s; out_ += '\n'; return *this; }
  EscPosBuilder& initialize() { return bytes({0x1B, '@'}); }
  EscPosBuilder& align(int n) { return bytes({0x1B, 'a', n}); }
  EscPosBuilder& emphasized(bool on) { return bytes({0x1B, 'E', on}); }
  EscPosBuilder& underline(int dots) { return bytes({0x1B, '-', dots}); }
  EscPosBuilder& font(int n) { return bytes({0x1B, 'M', n}); }
  EscPosBuilder& size(int w, int h) { return bytes({0x1D, '!', (w - 1) << 4 | (h - 1)}); }
  EscPosBuilder& reverse(bool on) { return bytes({0x1D, 'B', on}); }
  EscPosBuilder& line_spacing(int dots) { return bytes({0x1B, '3', dots}); }
  EscPosBuilder& feed_lines(int n) { return bytes({0x1B, 'd', n}); }
  EscPosBuilder& feed_dots(int n) { return bytes({0x1B, 'J', n}); }
  EscPosBuilder& cut(bool partial = false) { return bytes({0x1D, 'V', partial ? 1 : 0}); }
  EscPosBuilder& chinese(bool on) { return bytes({0x1C, on ? '&' : '.'}); }
  EscPosBuilder& barcode_height(int dots) { return bytes({0x1D, 'h', dots}); }
  EscPosBuilder& barcode_module(int dots) { return bytes({0x1D, 'w', dots}); }
  EscPosBuilder& barcode_text(int position) { return bytes({0x1D, 'H', position}); }
  // GS k m n d…, with m = 65–73.
  EscPosBuilder& barcode(int m, std::string_view data) {
    bytes({0x1D, 'k', m, int(data.size())});
    return text(data);
  }
  // GS ( k pL pH cn fn params: one function of a 2D symbology (cn 48 PDF417, 49 QR, 53 Aztec, 54 DataMatrix).
  EscPosBuilder& symbol_function(int cn, int fn, std::string_view params) {
    const size_t length = params.size() + 2;
    bytes({0x1D, '(', 'k', int(length & 0xFF), int(length >> 8), cn, fn});
    return text(params);
  }
  EscPosBuilder& symbol_function(int cn, int fn, std::initializer_list<int> params) {
    std::string p;
    for (int b : params) p += char(b);
    return symbol_function(cn, fn, p);
  }
  // Function 80 stores the data, 81 prints it.
  EscPosBuilder& symbol_store(int cn, std::string_view data) { return symbol_function(cn, 80, "0" + std::string(data)); }
  EscPosBuilder& symbol_print(int cn) { return symbol_function(cn, 81, {'0'}); }
  // A QR Code, model 2: module size in dots, error correction 0-3 (L M Q H).
  EscPosBuilder& qr_code(std::string_view data, int module = 4, int level = 1) {
    symbol_function(49, 65, {'2', 0}).symbol_function(49, 67, {module}).symbol_function(49, 69, {'0' + level});
    return symbol_store(49, data).symbol_print(49);
  }
  // A PDF417 symbol: data columns (0: chosen), module width and row height in module widths.
  EscPosBuilder& pdf417(std::string_view data, int columns = 0, int module = 2, int row_ratio = 3) {
    symbol_function(48, 65, {columns}).symbol_function(48, 67, {module}).symbol_function(48, 68, {row_ratio});
    return symbol_store(48, data).symbol_print(48);
  }
  // GS v 0: the bitmap as a raster image, mode 0–3.
  EscPosBuilder& raster(const Bitmap& image, int mode = 0) {
    const int wb = (image.width() + 7) / 8, h = image.height();
    bytes({0x1D, 'v', '0', mode, wb & 0xFF, wb >> 8, h & 0xFF, h >> 8});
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
