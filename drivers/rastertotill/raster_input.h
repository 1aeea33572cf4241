// SPDX-License-Identifier: Apache-2.0
// Where the filter's CUPS raster comes from: a file descriptor (standard input or the job's file),
// read in large pieces, or bytes in memory (tests, benchmarks and the fuzzing harness). libcups asks
// its reader for as little as one row at a time when the raster is not compressed; this source
// answers from its own buffer, so a job costs a read call per 256 KB rather than per row. A descriptor
// reads as ended once the job is cancelled (drivers/common/job_cancel.h), even while nothing arrives.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace rastertotill {

class RasterInput {
 public:
  static constexpr std::size_t kReadBytes = std::size_t{256} * 1024;
  static constexpr std::size_t kDirectBytes = std::size_t{64} * 1024;

  // Reads from `fd` (not closed by this object).
  explicit RasterInput(int fd);
  // Reads `bytes`, which must outlive this object.
  explicit RasterInput(std::string_view bytes);
  ~RasterInput();
  RasterInput(const RasterInput&) = delete;
  RasterInput& operator=(const RasterInput&) = delete;

  // The raster stream, or null when the input does not start as CUPS raster (or is empty).
  cups_raster_t* raster() const { return raster_; }
  // Bytes taken from the input so far: 0 after an empty input.
  std::size_t bytes_read() const { return bytes_read_; }
  // The errno of a failed read, else 0.
  int read_error() const { return read_error_; }

 private:
  static ssize_t Read(void* ctx, unsigned char* buffer, std::size_t length);
  ssize_t Fill(unsigned char* buffer, std::size_t length);

  int fd_ = -1;
  std::string_view memory_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // what of buffer_ is not yet handed out
  std::size_t bytes_read_ = 0;
  int read_error_ = 0;
  cups_raster_t* raster_ = nullptr;
};

}  // namespace rastertotill
