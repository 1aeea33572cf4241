// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace vprinter {

// Refills the buffer chunk by chunk, handing consumed bytes to the tap before they are
// overwritten.
void ByteReader::FlushTap() {
  if (tap_ && pos_ > tapped_)
    tap_(std::string_view(reinterpret_cast<const char*>(buffer_.data()) + tapped_, pos_ - tapped_));
  tapped_ = pos_;
}

int ByteReader::RefillAndGet() {
  if (ended_) return -1;
  FlushTap();
  // Offset() adds pos_ to this total, so the old chunk must be counted before pos_ returns to
  // zero.
  consumed_before_ += len_;
  pos_ = len_ = tapped_ = 0;
  len_ = ReadMore(buffer_.data(), buffer_.size());
  if (len_ == 0) {
    // Remembered, so ReadMore is not called again after the end.
    ended_ = true;
    return -1;
  }
  return buffer_[pos_++];
}

size_t MemoryReader::ReadMore(uint8_t* into, size_t capacity) {
  const size_t n = std::min(capacity, bytes_.size() - next_);
  std::memcpy(into, bytes_.data() + next_, n);
  next_ += n;
  return n;
}

size_t FileReader::ReadMore(uint8_t* into, size_t capacity) {
  return std::fread(into, 1, capacity, file_);
}

}  // namespace vprinter
