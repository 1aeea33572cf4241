// SPDX-License-Identifier: Apache-2.0
// Notes about what a stream asked for but did not print as asked: unknown, malformed or unsupported
// commands. The renderer never stops for them; the notes go to a side report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vprinter {

class RenderReport {
 public:
  // Keeps the first notes only, so an endless stream of junk cannot use endless memory.
  static constexpr size_t kMaxKept = 500;

  void Note(uint64_t offset, std::string text);
  const std::vector<std::string>& notes() const { return notes_; }
  uint64_t Count() const { return count_; }
  // The side report: one note a line, then a summary when notes were dropped.
  std::string Text() const;

 private:
  std::vector<std::string> notes_;
  uint64_t count_ = 0;
};

}  // namespace vprinter
