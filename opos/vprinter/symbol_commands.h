// SPDX-License-Identifier: Apache-2.0
// The printer's two-dimensional symbol commands and what it keeps for them until ESC @: per
// symbology its settings and its stored data.
//
// GS ( k pL pH cn fn [parameters]: cn 48 PDF417, 49 QR Code, 53 Aztec, 54 DataMatrix; fn 65-70 set
// up the symbology, 80 stores the data, 81 prints what is stored, 82 asks for the size (not
// answered). GS Z n selects the symbology of ESC Z v r k nL nH data, which prints at once.
//
// Each command is parsed from its own bytes, already cut to the length the command gives, so a wrong
// parameter can never swallow the bytes after it; an unknown symbology or function is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opos/vprinter/symbol_encoder.h"

namespace vprinter {

struct SymbolToPrint {
  SymbolParameters symbol;
  std::string data;
  int module_width = 3;  // dots
  int row_height = 3;    // dots
};

class SymbolCommands {
 public:
  struct Outcome {
    std::optional<SymbolToPrint> print;  // a symbol to print now
    std::vector<std::string> notes;      // what was not done as asked
  };

  // GS ( k: `body` is everything after pL pH (cn, fn and the parameters).
  Outcome Function(std::string_view body);
  // GS Z n: the symbology of the following ESC Z (0 PDF417, 1 DataMatrix, 2 QR Code).
  Outcome SelectType(int n);
  // ESC Z v r k and its data; `barcode_module` is the module width of GS w (PDF417 takes it).
  Outcome PrintNow(int v, int r, int k, std::string data, int barcode_module) const;
  // ESC @: settings to their defaults, stored data gone.
  void Reset() { *this = SymbolCommands(); }

 private:
  struct Pdf417 {
    int columns = 0, rows = 0, module = 3, row_ratio = 3;
    int level = -1, ratio = 1;  // level 0-8, or (level -1) a share of the data in tens of percent
    bool truncated = false;
    std::string data;
  };
  struct Qr {
    int model = 2;  // 1, 2, or 3 for Micro QR
    int module = 3, level = 0;
    std::string data;
  };
  struct DataMatrix {
    bool rectangle = false;
    int columns = 0, rows = 0, module = 3;
    std::string data;
  };
  struct Aztec {
    bool compact = false;
    int layers = 0, module = 3, percent = 23;
    std::string data;
  };

  Outcome Pdf417Function(int fn, std::string_view p);
  Outcome QrFunction(int fn, std::string_view p);
  Outcome DataMatrixFunction(int fn, std::string_view p);
  Outcome AztecFunction(int fn, std::string_view p);
  Outcome PrintQr() const;

  Pdf417 pdf417_;
  Qr qr_;
  DataMatrix data_matrix_;
  Aztec aztec_;
  int esc_z_type_ = 0;
};

}  // namespace vprinter
