// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/symbol_encoder.h"

#include "opos/vprinter/qr_masking.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace vprinter {

namespace {

using ZintSymbol = std::unique_ptr<zint_symbol, void (*)(zint_symbol*)>;

// libzint's option_3 for QR Code: bits 8-10 hold the data mask plus one (0: libzint chooses).
constexpr int kZintQrMask000 = 1 << 8;

// The options mean something else for each symbology: level, version and mask for QR Code, level,
// columns and rows for PDF417, size number and shape for DataMatrix. The defaults leave the choice
// to libzint.
struct Attempt {
  int symbology;
  int option_1 = -1, option_2 = 0, option_3 = 0;
};

// Encodes with libzint; the modules when it succeeds, else zint's reason in `error`.
std::optional<SymbolMatrix> RunZint(const Attempt& a, std::string_view data, std::string& error) {
  ZintSymbol symbol(ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = a.symbology;
  // Takes the data as plain bytes, which is how GBK text ends up in the symbol unchanged.
  symbol->input_mode = DATA_MODE;
  symbol->option_1 = a.option_1;
  symbol->option_2 = a.option_2;
  symbol->option_3 = a.option_3;
  // The length is passed along, so zero bytes inside the data do not end it.
  const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                 int(data.size()));
  // Codes below ZINT_ERROR are warnings; the symbol exists then and is used.
  if (rc >= ZINT_ERROR) {
    error = symbol->errtxt;
    return std::nullopt;
  }
  SymbolMatrix m;
  m.columns = symbol->width;
  m.rows = symbol->rows;
  m.modules.resize(size_t(m.columns) * m.rows);
  // libzint packs eight modules into a byte, lowest bit first: column 10 is bit 2 of byte 1. The
  // matrix holds one entry per module, row by row.
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.columns; ++c)
      m.modules[size_t(r) * m.columns + c] = (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
  return m;
}

// ECC 200 sizes by libzint's size number (option_2): squares 1-24, rectangles 25-30.
struct DataMatrixSize {
  int number, columns, rows;
};
// The order matters: DataMatrix() takes the first entry that holds the data and tells rectangles
// by a number above 24.
constexpr DataMatrixSize kDataMatrixSizes[] = {
    {1, 10, 10},  {2, 12, 12},  {3, 14, 14},    {4, 16, 16},    {5, 18, 18},    {6, 20, 20},
    {7, 22, 22},  {8, 24, 24},  {9, 26, 26},    {10, 32, 32},   {11, 36, 36},   {12, 40, 40},
    {13, 44, 44}, {14, 48, 48}, {15, 52, 52},   {16, 64, 64},   {17, 72, 72},   {18, 80, 80},
    {19, 88, 88}, {20, 96, 96}, {21, 104, 104}, {22, 120, 120}, {23, 132, 132}, {24, 144, 144},
    {25, 18, 8},  {26, 32, 8},  {27, 26, 12},   {28, 36, 12},   {29, 36, 16},   {30, 48, 16},
};

SymbolResult DataMatrix(const SymbolParameters& s, std::string_view data) {
  SymbolResult result;
  if (!s.dm_rectangle && s.dm_columns == 0 && s.dm_rows == 0) {
    // DM_SQUARE keeps libzint's automatic choice from picking a rectangle.
    result.matrix = RunZint({BARCODE_DATAMATRIX, -1, 0, DM_SQUARE}, data, result.error);
    return result;
  }
  // The sizes of the asked shape, smallest first, that match the columns and rows given.
  bool any = false;
  for (const auto& size : kDataMatrixSizes) {
    const bool rectangle = size.number > 24;
    if (rectangle != s.dm_rectangle) continue;
    // A zero matches any size: a rectangle of 36 columns with rows 0 tries 36 x 12, then 36 x 16.
    if ((s.dm_columns && s.dm_columns != size.columns) || (s.dm_rows && s.dm_rows != size.rows))
      continue;
    any = true;
    if ((result.matrix = RunZint({BARCODE_DATAMATRIX, -1, size.number, 0}, data, result.error)))
      return result;
  }
  // Separates a size that does not exist from data that is too long; for the latter, libzint's
  // reason from the last size tried stays.
  if (!any) {
    result.error = "DataMatrix has no " + std::string(s.dm_rectangle ? "rectangular" : "square") +
                   " symbol of " + std::to_string(s.dm_columns) + " columns and " +
                   std::to_string(s.dm_rows) + " rows";
  }
  return result;
}

// The PDF417 error correction level for a share of the data codewords: enough correction codewords
// (2^(level+1)) for that share, at least level 1. Data codewords are counted as byte compaction
// makes them (five for six bytes), the most any data needs.
int Pdf417LevelForRatio(size_t data_bytes, int ratio) {
  const size_t data_codewords = (data_bytes * 5 + 5) / 6 + 2;
  // Rounds up. For 18 bytes there are 17 data codewords; ratio 1 wants 2 and gets level 1 (4
  // codewords), ratio 40 wants 68 and gets level 6 (128).
  const size_t wanted = (data_codewords * size_t(ratio) + 9) / 10;
  int level = 1;
  while (level < 8 && (size_t(2) << level) < wanted) ++level;
  return level;
}

int AztecZintLevel(int percent) {
  // libzint knows four steps, about 10, 23, 36 and 50 %. A percentage goes up to the next one, so
  // 24 gives 36, and everything above 36 gives 50.
  if (percent <= 10) return 1;
  if (percent <= 23) return 2;
  if (percent <= 36) return 3;
  return 4;
}

}  // namespace

const char* SymbolName(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Pdf417: return "PDF417";
    case SymbolKind::QrCode: return "QR Code";
    case SymbolKind::MicroQr: return "Micro QR";
    case SymbolKind::DataMatrix: return "DataMatrix";
    case SymbolKind::Aztec: return "Aztec";
  }
  return "symbol";
}

SymbolResult EncodeSymbol(const SymbolParameters& s, std::string_view data) {
  SymbolResult result;
  // Catches both a print command before any data was stored and one after ESC @.
  if (data.empty()) {
    result.error = "no data is stored";
    return result;
  }
  switch (s.kind) {
    case SymbolKind::QrCode:
    case SymbolKind::MicroQr: {
      // QR Code is drawn once with mask 000 and re-masked here (qr_masking.h); Micro QR, rarely
      // printed, keeps libzint's own choice.
      const bool qr = s.kind == SymbolKind::QrCode;
      Attempt a{qr ? BARCODE_QRCODE : BARCODE_MICROQR, s.qr_level + 1, s.qr_version,
                qr ? kZintQrMask000 : 0};
      result.matrix = RunZint(a, data, result.error);
      // Only a fixed version is worth a second try, as 0 already means the smallest that fits. The
      // first error text remains after a successful retry, so the matrix, not `error`, tells
      // whether encoding worked.
      if (!result.matrix && s.qr_version > 0) {
        a.option_2 = 0;
        if ((result.matrix = RunZint(a, data, result.error)))
          result.note = "version " + std::to_string(s.qr_version) + " cannot hold " +
                        std::to_string(data.size()) +
                        " bytes; the smallest version that can is printed";
      }
      // When the mask cannot be chosen here, the symbol is encoded again with libzint's own mask.
      // option_2 keeps its value from the retry, so a version that was too small is not asked for
      // again.
      if (result.matrix && qr && !ChooseQrMask(*result.matrix)) {
        a.option_3 = 0;
        result.matrix = RunZint(a, data, result.error);
      }
      break;
    }
    case SymbolKind::Pdf417: {
      const int level =
          s.pdf_level >= 0 ? s.pdf_level : Pdf417LevelForRatio(data.size(), s.pdf_ratio);
      result.matrix = RunZint(
          {s.pdf_truncated ? BARCODE_PDF417COMP : BARCODE_PDF417, level, s.pdf_columns, s.pdf_rows},
          data, result.error);
      break;
    }
    case SymbolKind::DataMatrix: return DataMatrix(s, data);
    case SymbolKind::Aztec: {
      Attempt a{BARCODE_AZTEC};
      // libzint numbers compact sizes 1-4 and full-range sizes from 5, so 2 full-range layers
      // become 6. A fixed size replaces the error correction level; only one of the two is passed.
      if (s.az_layers > 0)
        a.option_2 = s.az_compact ? s.az_layers : s.az_layers + 4;
      else
        a.option_1 = AztecZintLevel(s.az_percent);
      result.matrix = RunZint(a, data, result.error);
      break;
    }
  }
  return result;
}

Bitmap DrawSymbol(const SymbolMatrix& m, int module_width, int row_height) {
  Bitmap picture(m.columns * module_width, m.rows * row_height);
  for (int r = 0; r < m.rows; ++r) {
    // Each module row is drawn once in its first dot row and then copied down. Only dark modules
    // are written, so the picture has to start out blank.
    uint8_t* first = picture.Row(r * row_height);
    for (int c = 0; c < m.columns; ++c)
      if (m.Dark(c, r))
        std::fill_n(first + std::ptrdiff_t(c) * module_width, module_width, uint8_t(1));
    for (int y = 1; y < row_height; ++y)
      std::copy_n(first, picture.width(), picture.Row(r * row_height + y));
  }
  return picture;
}

}  // namespace vprinter
