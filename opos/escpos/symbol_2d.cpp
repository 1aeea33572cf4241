// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/symbol_2d.h"

#include <zint.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace opos::escpos {
namespace {

// Turns a request for a 2D symbol into the GS ( k bytes that print it, or into a refusal with a
// reason. EncodeSymbol checks the request, narrows the box to the line and hands both to the
// layout function of the symbology. That function has Encode measure the symbol with libzint,
// picks a module size for the box and builds the settings from the measured numbers. A Layout with
// an error text is a refusal, so a layout function must fill either the error or the command and
// sizes.
constexpr int kPdf417 = 48, kQr = 49, kAztec = 53, kDataMatrix = 54;
// The 16-bit length of a function also counts cn, fn and the '0' that StoreAndPrint puts before
// the data, hence the 3.
constexpr std::size_t kMaxData = 65535 - 3;  // what one GS ( k store function carries
constexpr int kPdf417RowRatio = 3;  // row height in module widths, the least the standard allows

// One byte per module, row after row. at() checks no range, so c and r must lie inside the symbol.
struct Matrix {
  int columns = 0, rows = 0;
  std::vector<unsigned char> dark;
  bool at(int c, int r) const { return dark[static_cast<std::size_t>(r) * columns + c] != 0; }
};

// The symbol libzint makes of the data, or nothing when the data does not fit.
std::optional<Matrix> Encode(int symbology, const std::string& data, int option_1, int option_2,
                             int option_3) {
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = symbology;
  // The bytes are encoded as they are, without conversion from UTF-8, because the same bytes are
  // stored in the printer.
  symbol->input_mode = DATA_MODE;
  symbol->option_1 = option_1;
  symbol->option_2 = option_2;
  symbol->option_3 = option_3;
  // Codes below ZINT_ERROR are warnings, and the symbol is still there to be measured.
  if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size())) >= ZINT_ERROR) {
    return std::nullopt;
  }
  Matrix m{symbol->width, symbol->rows, {}};
  m.dark.resize(static_cast<std::size_t>(m.columns) * m.rows);
  // libzint packs eight modules into a byte, lowest bit first: column 10 is bit 2 of byte 1.
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.columns; ++c)
      m.dark[static_cast<std::size_t>(r) * m.columns + c] =
          (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
  return m;
}

// Checks one sequence per pass: the lead byte gives the number of continuation bytes, whose six
// bits each are joined to the code point.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : -1;
    // Refuses a stray continuation byte as well as a sequence cut off by the end of the string, so
    // the reads of s[i + k] stay in range.
    if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra)) return false;
    // The mask keeps the payload bits of the lead byte. E6 94 B6 has extra 2 and mask 0F: 6, then
    // 194, then 6536 (hex).
    std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused by the least value for their length: C0 80 decodes to 0, below
    // 0x80. Surrogates and values above 10FFFF are no characters either.
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// GS ( k pL pH cn fn params.
std::string Function(int cn, int fn, const std::string& params) {
  // cn and fn count towards the length: one parameter byte gives 3, sent as 03 00.
  const std::size_t length = params.size() + 2;
  std::string out = {0x1D,
                     '(',
                     'k',
                     static_cast<char>(length & 0xFF),
                     static_cast<char>(length >> 8),
                     static_cast<char>(cn),
                     static_cast<char>(fn)};
  return out + params;
}
// Each value becomes a single byte, so it must lie in 0-255. '0' + 1 sends the digit 31 hex, a
// plain 1 sends 01.
std::string Function(int cn, int fn, std::initializer_list<int> params) {
  std::string p;
  for (int v : params) p += static_cast<char>(v);
  return Function(cn, fn, p);
}
// The data must be stored before it can be printed, and callers put their settings functions ahead
// of both.
std::string StoreAndPrint(int cn, const std::string& data) {
  return Function(cn, 80, "0" + data) + Function(cn, 81, {'0'});
}

struct Layout {
  std::string error;    // set when refused
  std::string command;  // settings, store, print
  int width = 0, height = 0;
};

Layout Refused(std::string why) {
  Layout l;
  l.error = std::move(why);
  return l;
}

// width and height count modules, box_w and box_h count dots.
std::string TooSmall(const char* name, int width, int height, int least_module, int box_w,
                     int box_h) {
  return std::string(name) + " needs " + std::to_string(width * least_module) + " x " +
         std::to_string(height * least_module) + " dots at its smallest module (" +
         std::to_string(least_module) + " dots); the box is " + std::to_string(box_w) + " x " +
         std::to_string(box_h);
}

// The largest module in [least, most] with which a columns x rows symbol fits the box, or 0.
int LargestModule(int columns, int rows, int box_w, int box_h, int least, int most) {
  // The divisions round down, so the symbol never exceeds the box: 25 modules in 200 x 200 dots
  // give 8, and 10 modules in 15 x 15 give 1, which becomes 0 when least is 2.
  const int module = std::min({most, box_w / columns, box_h / rows});
  return module >= least ? module : 0;
}

Layout QrCode(const std::string& data, int level, int box_w, int box_h) {
  // libzint numbers the levels from 1 (L) to 4 (H), the request from 0. The level must be 0-3, as
  // it also indexes the letters below; EncodeSymbol has checked that.
  const auto m = Encode(BARCODE_QRCODE, data, level + 1, 0, 0);
  if (!m) {
    return Refused("a QR Code cannot hold " + std::to_string(data.size()) +
                   " bytes at error correction " + "LMQH"[level]);
  }
  const int module = LargestModule(m->columns, m->rows, box_w, box_h, 1, 16);
  if (!module) return Refused(TooSmall("the QR Code", m->columns, m->rows, 1, box_w, box_h));
  Layout l;
  l.command = Function(kQr, 65, {'2', 0}) + Function(kQr, 67, {module}) +
              Function(kQr, 69, {'0' + level}) + StoreAndPrint(kQr, data);
  l.width = m->columns * module;
  l.height = m->rows * module;
  return l;
}

// The recommended least error correction level for the data (byte compaction counts the most
// codewords any data needs: five for six bytes).
int Pdf417Level(const std::string& data) {
  // Rounds five sixths of the size up and adds 2: 35 bytes give 180 / 6 + 2 = 32 codewords, so
  // level 2.
  const std::size_t codewords = (data.size() * 5 + 5) / 6 + 2;
  if (codewords <= 40) return 2;
  if (codewords <= 160) return 3;
  if (codewords <= 320) return 4;
  if (codewords <= 863) return 5;
  return 6;
}

// The widest layout (most columns, fewest rows) at the largest module width that fits.
Layout Pdf417(const std::string& data, int box_w, int box_h) {
  const int level = Pdf417Level(data);
  // With the column count left to libzint, this first encoding tells data that no PDF417 symbol
  // can hold from data that merely misses the box.
  if (!Encode(BARCODE_PDF417, data, level, 0, 0)) {
    return Refused("a PDF417 symbol cannot hold " + std::to_string(data.size()) + " bytes");
  }
  // Goes from the largest module down, so the first layout that fits is the one wanted.
  for (int module = 8; module >= 2; --module) {
    // Start, stop and row indicators take 69 modules and each data column 17. A box of 576 dots at
    // module 3 has 192 modules, so 7 columns, 188 modules or 564 dots wide. A box too narrow gives
    // 0 or less and is skipped.
    const int columns = std::min(30, (box_w / module - 69) / 17);
    if (columns < 1) continue;
    const auto m = Encode(BARCODE_PDF417, data, level, columns, 0);
    // 90 rows are the most a PDF417 symbol has; a smaller module may allow more columns and so
    // fewer rows.
    if (!m || m->rows > 90) continue;
    const int height = m->rows * module * kPdf417RowRatio;
    if (height > box_h) continue;
    Layout l;
    l.command = Function(kPdf417, 65, {columns}) + Function(kPdf417, 66, {m->rows}) +
                Function(kPdf417, 67, {module}) + Function(kPdf417, 68, {kPdf417RowRatio}) +
                Function(kPdf417, 69, {'0', '0' + level}) + Function(kPdf417, 70, {0}) +
                StoreAndPrint(kPdf417, data);
    l.width = m->columns * module;
    l.height = height;
    return l;
  }
  return Refused("the PDF417 symbol does not fit " + std::to_string(box_w) + " x " +
                 std::to_string(box_h) + " dots even at a module width of 2 dots");
}

// The square symbol, or a rectangular one when that allows a larger module.
Layout DataMatrix(const std::string& data, int box_w, int box_h) {
  const auto square = Encode(BARCODE_DATAMATRIX, data, -1, 0, DM_SQUARE);
  if (!square)
    return Refused("a DataMatrix symbol cannot hold " + std::to_string(data.size()) + " bytes");
  std::optional<Matrix> rectangle;
  // Sizes 25 to 30 are libzint's rectangles, from 8 x 18 to 16 x 48. The loop stops at the first
  // that holds the data; larger data leaves rectangle empty.
  for (int size = 25; size <= 30 && !rectangle; ++size)
    rectangle = Encode(BARCODE_DATAMATRIX, data, -1, size, 0);
  const int square_module = LargestModule(square->columns, square->rows, box_w, box_h, 2, 16);
  const int rectangle_module =
      rectangle ? LargestModule(rectangle->columns, rectangle->rows, box_w, box_h, 2, 16) : 0;
  // A tie keeps the square. In a box of 576 x 50 a 24 x 24 square gets module 2 and a 16 x 48
  // rectangle module 3, so the rectangle wins. If neither fits, both are 0 and the refusal quotes
  // the square's size.
  const bool use_rectangle = rectangle_module > square_module;
  const Matrix& m = use_rectangle ? *rectangle : *square;
  const int module = std::max(square_module, rectangle_module);
  if (!module)
    return Refused(TooSmall("the DataMatrix symbol", m.columns, m.rows, 2, box_w, box_h));
  Layout l;
  l.command = Function(kDataMatrix, 66, {use_rectangle ? '1' : '0', m.columns, m.rows}) +
              Function(kDataMatrix, 67, {module}) + StoreAndPrint(kDataMatrix, data);
  l.width = m.columns * module;
  l.height = m.rows * module;
  return l;
}

// The smallest symbol with 23 % error correction; its form and layers are read off the symbol: a
// compact symbol has its orientation marks where a full-range one has the light ring of its bullseye.
Layout Aztec(const std::string& data, int box_w, int box_h) {
  // Option 2 asks libzint for 23 % error correction and must agree with the 23 sent by function 69
  // below.
  const auto m = Encode(BARCODE_AZTEC, data, 2, 0, 0);
  if (!m) return Refused("an Aztec symbol cannot hold " + std::to_string(data.size()) + " bytes");
  const int centre = m->columns / 2;
  // Sizes 19, 23 and 27 exist in both forms, so the size alone cannot decide and a module of the
  // core is looked at.
  const bool compact = m->columns <= 27 && m->at(centre - 5, centre - 5);
  int layers = 0;
  if (compact) {
    // A compact symbol is 11 modules plus 4 per layer: 15 is one layer, 27 is four.
    layers = (m->columns - 11) / 4;
  } else {
    // Sizes of full-range symbols by layer, starting at one layer: 31 is the fourth entry, so 4
    // layers. The steps are uneven, which is why a table is searched.
    static const int kFullSizes[] = {19,  23,  27,  31,  37,  41,  45,  49,  53,  57,  61,
                                     67,  71,  75,  79,  83,  87,  91,  95,  101, 105, 109,
                                     113, 117, 121, 125, 131, 135, 139, 143, 147, 151};
    layers = static_cast<int>(std::find(std::begin(kFullSizes), std::end(kFullSizes), m->columns) -
                              std::begin(kFullSizes)) +
             1;
  }
  const int module = LargestModule(m->columns, m->rows, box_w, box_h, 2, 16);
  if (!module) return Refused(TooSmall("the Aztec symbol", m->columns, m->rows, 2, box_w, box_h));
  Layout l;
  l.command = Function(kAztec, 66, {compact ? '1' : '0', layers}) + Function(kAztec, 67, {module}) +
              Function(kAztec, 69, {23}) + StoreAndPrint(kAztec, data);
  l.width = m->columns * module;
  l.height = m->rows * module;
  return l;
}

}  // namespace

bool IsTwoDimensional(Long symbology) {
  return symbology == PTR_BCS_PDF417 || symbology == PTR_BCS_DATAMATRIX ||
         symbology == PTR_BCS_QRCODE || symbology == PTR_BCS_UQRCODE || symbology == PTR_BCS_AZTEC;
}

Barcode EncodeSymbol(const SymbolRequest& request) {
  Barcode out;
  // Returns out with no command in it, since the command is moved in only after the last possible
  // refusal.
  auto refuse = [&](std::string why) {
    out.status = Status::Error(OPOS_E_ILLEGAL);
    out.error = std::move(why);
    return out;
  };
  if (!IsTwoDimensional(request.symbology))
    return refuse("symbology " + std::to_string(request.symbology) + " is no 2D symbology");
  if (request.height_dots <= 0 || request.width_dots <= 0)
    return refuse("the symbol's height and width must be above 0");
  if (request.data.empty()) return refuse("a 2D symbol needs data");
  if (request.data.size() > kMaxData)
    return refuse("2D symbol data longer than " + std::to_string(kMaxData) + " bytes");
  if (request.symbology == PTR_BCS_UQRCODE && !ValidUtf8(request.data)) {
    return refuse("the data of PTR_BCS_UQRCODE is no valid UTF-8 (Unicode) text");
  }
  if (request.qr_level < kQrLevelL || request.qr_level > kQrLevelH)
    return refuse("QR Code error correction level is not 0-3");
  // The line bounds the width: a request for 7207 dots on a 576-dot line gets 576. If
  // available_dots stays at its default 0, no symbol fits.
  const int box_w = std::min(request.width_dots, request.available_dots),
            box_h = request.height_dots;
  Layout l;
  switch (request.symbology) {
    case PTR_BCS_QRCODE:
    case PTR_BCS_UQRCODE: l = QrCode(request.data, request.qr_level, box_w, box_h); break;
    case PTR_BCS_PDF417: l = Pdf417(request.data, box_w, box_h); break;
    case PTR_BCS_DATAMATRIX: l = DataMatrix(request.data, box_w, box_h); break;
    // Only Aztec is left here, as IsTwoDimensional has turned away other symbologies.
    default: l = Aztec(request.data, box_w, box_h); break;
  }
  if (!l.error.empty()) return refuse(l.error);
  out.command = std::move(l.command);
  out.width_dots = l.width;
  out.height_dots = l.height;
  return out;
}

}  // namespace opos::escpos
