// SPDX-License-Identifier: Apache-2.0
// What kind of printer the virtual printer is: paper, resolution and its stored logo.
#pragma once

#include <cmath>
#include <string>

namespace vprinter {

// The resolution at which the printer's sizes (font cells, line spacing, page length) are defined;
// at another resolution they scale with it.
constexpr int kBaseDpi = 203;

struct PrinterOptions {
  int paper_mm = 80;      // 80 or 58 mm roll
  int dpi = kBaseDpi;     // head resolution; font cells and paper width scale with it
  std::string logo_path;  // PNG printed by FS p; empty: a framed placeholder
  bool double_byte =
      false;  // start in double-byte (GBK) mode, as printers sold for Chinese text do

  // Printable dots across the roll: 72 mm of 80 mm paper, 48 mm of 58 mm, a whole number of bytes.
  int PaperDots() const {
    const double mm = paper_mm == 58 ? 48.0 : 72.0;
    return static_cast<int>(std::lround(mm * dpi / 25.4 / 8.0)) * 8;
  }
};

}  // namespace vprinter
