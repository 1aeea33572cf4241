// SPDX-License-Identifier: Apache-2.0
// The geometry of a printer model, and the values of the device key that override it.
//
// The model is the device entry's "Model" value, or else its device key name up to the last '_'
// ("KT-31_0" is a KT-31). Known models:
//
//   model   paper  dots  chars  cutter  rotation
//   KT-31   80 mm   576     48  yes     yes
//
// Any other model prints with the KT-31's geometry. Optional REG_DWORD values of the device key
// override single properties (they are ours, not part of the OPOS store's 19 values):
//
//   "PaperWidthDots"   printable dots across the paper (8 to 2400)           RecLineWidth
//   "LineChars"        characters per line; more than fit in font A (12 dots) select font B (9 dots)
//   "LineSpacingDots"  default line spacing (1 to 255)                       RecLineSpacing
//   "LinesToPaper"     lines from the print head to the cutter (0 to 255)    RecLinesToPaper
//   "Cutter"           1 the printer cuts, 0 it has no cutter                CapRecPapercut
//   "Rotation"         1 the printer prints turned (page mode), 0 it cannot  CapRecLeft90/Right90/Rotate180
//   "PageLengthDots"   the longest page of page mode (rotated printing)
#pragma once

#include <string>

#include "opos/escpos/printer_layout.h"

namespace opos {

struct PrinterGeometry {
  std::string model;
  int paper_dots = escpos::kPaperDots80mm;
  int line_chars = 48;
  int line_spacing = 30;
  int lines_to_paper = 4;
  bool cutter = true;
  bool rotation = true;
  int page_length_dots = 1600;
  int font = 0;  // 0 font A, 1 font B: chosen from line_chars
};

// The geometry of a model by its name (without regard to case); unknown names get the KT-31's.
PrinterGeometry GeometryOfModel(const std::string& model);

// The model name of a device key name: up to its last '_' ("KT-31_0" -> "KT-31").
std::string ModelOfKeyName(const std::string& key_name);

// The font that prints line_chars characters on paper_dots, or -1 when not even font B fits.
int FontForLineChars(int line_chars, int paper_dots);

}  // namespace opos
