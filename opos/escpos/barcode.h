// SPDX-License-Identifier: Apache-2.0
// PrintBarCode as GS k (function B): the symbology's data checked and brought to the form ESC/POS
// printers take, the module width chosen so that the barcode is as wide as asked (2 to 6 dots per
// module), the height and the position of the human-readable text.
#pragma once

#include <string>

#include "opos/opos_codes.h"

namespace opos::escpos {

struct BarcodeRequest {
  Long symbology = 0;  // PTR_BCS_*
  std::string data;
  int height_dots = 0;
  int width_dots = 0;  // the width asked for
  Long text_position = PTR_BC_TEXT_NONE;
  int available_dots = 0;  // the widest barcode that fits
  int qr_level = 1;  // QR Code error correction 0-3 (L M Q H), for the 2D symbologies (symbol_2d.h)
};

struct Barcode {
  Status status;
  std::string error;    // why the request was refused
  std::string command;  // GS h, GS w, GS H, GS f, GS k
  int width_dots = 0;   // the printed width of the bars
  int height_dots = 0;  // bars and text
};

Barcode EncodeBarcode(const BarcodeRequest& request);

// The module widths ESC/POS printers accept (GS w).
constexpr int kMinModule = 2, kMaxModule = 6;

}  // namespace opos::escpos
