// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/image_sink.h"

#include <algorithm>

namespace vprinter {

// Gathers printed rows into pages held in memory. PutRows and PutBlank both append through AddRow,
// which starts a new block once the last one holds 64 rows. Cut joins the blocks into one bitmap,
// and TakePages hands out the finished pages plus any uncut rest.
uint8_t* ImageSink::AddRow() {
  const size_t row_bytes = size_t(width_);
  if (blocks_.empty() || blocks_.back().size() == kBlockRows * row_bytes) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlockRows * row_bytes);
  }
  std::vector<uint8_t>& block = blocks_.back();
  block.resize(block.size() + row_bytes, 0);
  return block.data() + block.size() - row_bytes;
}

void ImageSink::PutRows(const Bitmap& band) {
  // A wider band loses its right side; a narrower one leaves the rest of the row at the zeros
  // AddRow put there.
  const int copied = std::min(width_, band.width());
  for (int y = 0; y < band.height(); ++y) std::copy_n(band.Row(y), copied, AddRow());
}

void ImageSink::PutBlank(int rows) {
  for (int y = 0; y < rows; ++y) AddRow();
}

Bitmap ImageSink::FinishPage() {
  size_t size = 0;
  for (const auto& block : blocks_) size += block.size();
  std::vector<uint8_t> dots;
  dots.reserve(size);
  for (const auto& block : blocks_) dots.insert(dots.end(), block.begin(), block.end());
  blocks_.clear();
  return Bitmap(width_, std::move(dots));
}

void ImageSink::Cut(CutKind kind) {
  finished_.push_back(FinishPage());
  cuts_.push_back(kind);
}

std::vector<Bitmap> ImageSink::TakePages() {
  std::vector<Bitmap> pages = std::move(finished_);
  finished_ = {};
  if (!blocks_.empty()) pages.push_back(FinishPage());
  return pages;
}

}  // namespace vprinter
