// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/render_report.h"

namespace vprinter {

// Counts every note but stores only the first kMaxKept, so Text can say how many were dropped: 503
// notes give 500 lines and "3 more notes".
void RenderReport::Note(uint64_t offset, std::string text) {
  ++count_;
  if (notes_.size() < kMaxKept)
    notes_.push_back("byte " + std::to_string(offset) + ": " + std::move(text));
}

std::string RenderReport::Text() const {
  std::string out;
  for (const auto& n : notes_) out += n + "\n";
  if (count_ > notes_.size())
    out += "... and " + std::to_string(count_ - notes_.size()) + " more notes\n";
  return out;
}

}  // namespace vprinter
