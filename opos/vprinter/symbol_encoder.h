// SPDX-License-Identifier: Apache-2.0
// The modules of a two-dimensional symbol (QR Code, Micro QR, PDF417, DataMatrix, Aztec) as the
// printer's settings ask for it, encoded by libzint. The data bytes go into the symbol unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opos/vprinter/bitmap.h"

namespace vprinter {

enum class SymbolKind { Pdf417, QrCode, MicroQr, DataMatrix, Aztec };

struct SymbolParameters {
  SymbolKind kind = SymbolKind::QrCode;
  // QR Code and Micro QR: error correction 0-3 (L, M, Q, H) and version (0: the smallest that holds the data).
  int qr_level = 0;
  int qr_version = 0;
  // PDF417: data columns 1-30 and rows 3-90 (0: chosen), error correction level 0-8, or, when the
  // level is negative, a share of the data codewords in tens of percent (1-40); truncated (compact) form.
  int pdf_columns = 0, pdf_rows = 0;
  int pdf_level = -1, pdf_ratio = 1;
  bool pdf_truncated = false;
  // DataMatrix: rectangular (else square); columns and rows of the symbol (0: the smallest that fits).
  bool dm_rectangle = false;
  int dm_columns = 0, dm_rows = 0;
  // Aztec: compact (else full range), layers (0: the smallest symbol of either form) and the share
  // of error correction in percent.
  bool az_compact = false;
  int az_layers = 0, az_percent = 23;
};

// Modules in rows; PDF417 rows are one module tall here and drawn taller by the printer.
struct SymbolMatrix {
  int columns = 0, rows = 0;
  std::vector<uint8_t> modules;  // 1 = dark, row after row
  bool Dark(int column, int row) const { return modules[size_t(row) * columns + column] != 0; }
};

struct SymbolResult {
  std::optional<SymbolMatrix> matrix;
  std::string error;  // why nothing can be encoded, when so
  std::string note;   // how the symbol differs from what was asked, when it does
};

// A QR Code version too small for the data gives the smallest version that holds it, with a note.
SymbolResult EncodeSymbol(const SymbolParameters& parameters, std::string_view data);

const char* SymbolName(SymbolKind kind);

// The symbol drawn with each module `module_width` dots wide and `row_height` dots tall.
Bitmap DrawSymbol(const SymbolMatrix& matrix, int module_width, int row_height);

}  // namespace vprinter
