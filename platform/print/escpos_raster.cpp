// SPDX-License-Identifier: Apache-2.0
#include "platform/print/escpos_raster.h"

#include <algorithm>
#include <cstring>

namespace tillkit::print {

EscPosRasterEncoder::EscPosRasterEncoder(int width, std::string& out, EscPosRasterOptions options)
    : width_(std::max(width, 1)),
      row_bytes_((width_ + 7) / 8),
      band_rows_max_(std::clamp(kBandBytes / row_bytes_, 1, 255)),
      last_mask_(static_cast<std::uint8_t>(width_ % 8 == 0 ? 0xFF : 0xFF << (8 - width_ % 8))),
      out_(out),
      options_(options) {
  out_ += "\x1b@";
}

void EscPosRasterEncoder::AddRow(const std::uint8_t* row) {
  // Eight bytes at a time: the blank test is most of the work on a receipt's rows.
  bool blank = (row[row_bytes_ - 1] & last_mask_) == 0;
  int i = 0;
  for (; blank && i + 8 <= row_bytes_ - 1; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, row + i, sizeof word);
    blank = word == 0;
  }
  for (; blank && i < row_bytes_ - 1; ++i) blank = row[i] == 0;
  if (blank) {
    ++blank_rows_;
    return;
  }
  // A few blank rows between inked ones (the space between lines of text) stay in the band; a longer
  // run ends it and is fed.
  if (band_rows_ > 0 && blank_rows_ <= kShortBlankRun &&
      band_rows_ + blank_rows_ < band_rows_max_) {
    band_.append(static_cast<std::size_t>(blank_rows_ * row_bytes_), '\0');
    band_rows_ += static_cast<int>(blank_rows_);
  } else {
    FlushBand();
    Feed(blank_rows_);
  }
  blank_rows_ = 0;
  band_.append(reinterpret_cast<const char*>(row), static_cast<std::size_t>(row_bytes_));
  band_.back() = static_cast<char>(band_.back() & last_mask_);
  if (++band_rows_ == band_rows_max_) FlushBand();
}

void EscPosRasterEncoder::EndPage() {
  FlushBand();
  if (options_.keep_blank_tail) Feed(blank_rows_);
  blank_rows_ = 0;
  if (options_.cut == PaperCut::None) {
    Feed(options_.feed_before_cut);
    return;
  }
  // GS V 65/66 n: feed n dots to the cutter, then cut (full / partial).
  const int feed = std::clamp(options_.feed_before_cut, 0, 255);
  out_ += "\x1dV";
  out_ += static_cast<char>(options_.cut == PaperCut::Full ? 65 : 66);
  out_ += static_cast<char>(feed);
}

void EscPosRasterEncoder::FlushBand() {
  if (band_rows_ == 0) return;
  // GS v 0 m xL xH yL yH: normal density, row bytes, rows.
  out_ += "\x1dv0";
  out_ += '\0';
  out_ += static_cast<char>(row_bytes_ & 0xFF);
  out_ += static_cast<char>(row_bytes_ >> 8);
  out_ += static_cast<char>(band_rows_ & 0xFF);
  out_ += static_cast<char>(band_rows_ >> 8);
  out_ += band_;
  band_.clear();
  band_rows_ = 0;
}

void EscPosRasterEncoder::Feed(long dots) {
  // ESC J n feeds n dots (n at most 255).
  while (dots > 0) {
    const long n = std::min(dots, 255L);
    out_ += "\x1bJ";
    out_ += static_cast<char>(n);
    dots -= n;
  }
}

}  // namespace tillkit::print
