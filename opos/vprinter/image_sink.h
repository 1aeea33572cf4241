// SPDX-License-Identifier: Apache-2.0
// Keeps printed pages in memory, one bitmap per cut: for in-process users and tests that look at the
// dots rather than at files.
#pragma once

#include "opos/vprinter/row_sink.h"

#include <vector>

namespace vprinter {

class ImageSink : public RowSink {
 public:
  explicit ImageSink(int width) : width_(width) {}

  void PutRows(const Bitmap& band) override;
  void PutBlank(int rows) override;
  void Cut(CutKind kind) override;

  // Pages ended by a cut, then what was printed after the last cut (if anything); the sink is left
  // empty.
  std::vector<Bitmap> TakePages();
  const std::vector<CutKind>& cuts() const { return cuts_; }

 private:
  // The page being printed grows in blocks of rows and becomes one bitmap at its cut: one copy of
  // each row, where a growing array copies rows again at each doubling and takes fresh memory from
  // the system each time (page faults that cost more than the printing).
  static constexpr int kBlockRows = 64;
  uint8_t* AddRow();  // a blank row at the end of the page
  Bitmap FinishPage();

  int width_;
  std::vector<Bitmap> finished_;
  std::vector<std::vector<uint8_t>>
      blocks_;  // the page being printed; only the last one is partly full
  std::vector<CutKind> cuts_;
};

}  // namespace vprinter
