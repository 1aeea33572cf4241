// SPDX-License-Identifier: Apache-2.0
// Buffered pull reader of a print job's bytes. The interpreter pulls bytes as it needs them, so a job
// of any length is read in fixed-size chunks, and a network job can be answered while it is running.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vprinter {

class ByteReader {
 public:
  virtual ~ByteReader() = default;

  // The next byte, or -1 at the end of the job.
  int Get() {
    if (pos_ < len_) return buffer_[pos_++];
    return RefillAndGet();
  }
  // Bytes consumed so far.
  uint64_t Offset() const { return consumed_before_ + pos_; }

  // Every consumed byte is also passed to the tap (the raw copy of a job), in order.
  void set_tap(std::function<void(std::string_view)> tap) { tap_ = std::move(tap); }
  // Hands the bytes consumed since the last flush to the tap.
  void FlushTap();

  // Sends an answer back to the host (real-time status); a file has no host, so it goes nowhere.
  virtual void Respond(std::string_view bytes) {}
  // Whether the reader answers real-time status requests itself as they arrive (a served line).
  virtual bool AnswersStatusOnReceipt() const { return false; }

 protected:
  // Fills `into` with up to `capacity` bytes; returns 0 at the end of the job.
  virtual size_t ReadMore(uint8_t* into, size_t capacity) = 0;

 private:
  int RefillAndGet();

  static constexpr size_t kChunk = size_t{64} * 1024;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kChunk);
  size_t pos_ = 0, len_ = 0, tapped_ = 0;
  uint64_t consumed_before_ = 0;
  bool ended_ = false;
  std::function<void(std::string_view)> tap_;
};

class MemoryReader : public ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}

 protected:
  size_t ReadMore(uint8_t* into, size_t capacity) override;

 private:
  std::string_view bytes_;
  size_t next_ = 0;
};

// Reads a file; the caller keeps the FILE open and closes it.
class FileReader : public ByteReader {
 public:
  explicit FileReader(FILE* file) : file_(file) {}

 protected:
  size_t ReadMore(uint8_t* into, size_t capacity) override;

 private:
  FILE* file_;
};

}  // namespace vprinter
