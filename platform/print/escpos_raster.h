// SPDX-License-Identifier: Apache-2.0
// Pages of printer dots to ESC/POS, as receipt printers take them: the one place in the kit where a
// rendered page becomes printer bytes (the embedded spooler and the CUPS raster filter both use it).
//
// Rows are given one at a time, packed one bit per dot with the leftmost dot in the highest bit and
// 1 for black (the order of GS v 0 and of CUPS one-bit raster). Inked rows go out as GS v 0 raster
// images in bands of at most kBandBytes bytes (cheap printers overrun their buffer on tall images);
// runs of blank rows are fed with ESC J instead of being sent; the blank tail of a page is dropped, so
// a receipt is only as long as its content; then the paper is fed to the cutter and cut.
#pragma once

#include <cstdint>
#include <string>

namespace tillkit::print {

enum class PaperCut { None, Partial, Full };

struct EscPosRasterOptions {
  PaperCut cut = PaperCut::Partial;
  int feed_before_cut = 96;      // dots fed after the content, so that it clears the cutter (12 mm)
  bool keep_blank_tail = false;  // feed a page's blank tail instead of dropping it
};

class EscPosRasterEncoder {
 public:
  static constexpr int kBandBytes = 4096;
  static constexpr long kShortBlankRun = 24;

  // width: dots across the page. Bytes are appended to `out` (the caller sends and empties it as it
  // likes). The job starts with ESC @, which resets the printer's modes.
  EscPosRasterEncoder(int width, std::string& out, EscPosRasterOptions options = {});

  int row_bytes() const { return row_bytes_; }

  // Adds one row of row_bytes() bytes; dots beyond the width in the last byte are ignored.
  void AddRow(const std::uint8_t* row);
  // Ends the page: the last band, the tail as the options say, the feed and the cut.
  void EndPage();

 private:
  void FlushBand();
  void Feed(long dots);

  int width_;
  int row_bytes_;
  int band_rows_max_;
  std::uint8_t last_mask_;
  std::string& out_;
  EscPosRasterOptions options_;
  std::string band_;  // rows waiting for their GS v 0
  int band_rows_ = 0;
  long blank_rows_ = 0;  // blank rows since the last inked one
};

}  // namespace tillkit::print
