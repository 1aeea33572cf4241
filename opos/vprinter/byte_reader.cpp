// SPDX-License-Identifier: Apache-2.0
#include "byte_reader.h"

#include <algorithm>
#include <cstring>

namespace vprinter {

void ByteReader::flush_tap() {
  if (tap_ && pos_ > tapped_)
    tap_(std::string_view(reinterpret_cast<const char*>(buffer_.data()) + tapped_, pos_ - tapped_));
  tapped_ = pos_;
}

int ByteReader::refill_and_get() {
  if (ended_) return -1;
  flush_tap();
  consumed_before_ += len_;
  pos_ = len_ = tapped_ = 0;
  len_ = read_more(buffer_.data(), buffer_.size());
  if (len_ == 0) {
    ended_ = true;
    return -1;
  }
  return buffer_[pos_++];
}

size_t MemoryReader::read_more(uint8_t* into, size_t capacity) {
  const size_t n = std::min(capacity, bytes_.size() - next_);
  std::memcpy(into, bytes_.data() + next_, n);
  next_ += n;
  return n;
}

size_t FileReader::read_more(uint8_t* into, size_t capacity) { return std::fread(into, 1, capacity, file_); }

}  // namespace vprinter
