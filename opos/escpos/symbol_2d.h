// SPDX-License-Identifier: Apache-2.0
// PrintBarCode's two-dimensional symbologies as GS ( k: the data checked against what the symbology
// can hold, the symbol laid out with the largest module size that keeps it inside the box the caller
// gave (Height x Width) and on the line, then the printer's settings, the data stored (function 80)
// and printed (function 81).
//
// The layout is computed with libzint, which encodes as the printer does; every size the layout
// depends on (QR error correction, PDF417 columns, rows and level, DataMatrix columns and rows, Aztec
// form and layers) is sent explicitly, so the printer draws exactly the symbol measured here.
#pragma once

#include <string>

#include "opos/escpos/barcode.h"
#include "opos/opos_codes.h"

namespace opos::escpos {

// PTR_BCS_PDF417, _DATAMATRIX, _QRCODE, _UQRCODE, _AZTEC: the symbologies this path prints.
bool IsTwoDimensional(Long symbology);

// QR Code error correction: 0 L, 1 M (the default), 2 Q, 3 H.
constexpr int kQrLevelL = 0, kQrLevelM = 1, kQrLevelQ = 2, kQrLevelH = 3;

struct SymbolRequest {
  Long symbology = 0;
  std::string data;     // bytes as they go into the symbol; PTR_BCS_UQRCODE: UTF-8
  int height_dots = 0;  // the box the symbol must fit
  int width_dots = 0;
  int available_dots = 0;  // the widest symbol the line takes
  int qr_level = kQrLevelM;
};

// The command in Barcode::command; width_dots and height_dots are the symbol's. Refused with
// OPOS_E_ILLEGAL and a reason: data the symbology cannot hold, or a symbol that does not fit.
Barcode EncodeSymbol(const SymbolRequest& request);

}  // namespace opos::escpos
