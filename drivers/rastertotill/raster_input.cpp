// SPDX-License-Identifier: Apache-2.0
#include "raster_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "drivers/common/filter_io.h"

namespace rastertotill {

RasterInput::RasterInput(int fd) : fd_(fd), buffer_(new std::uint8_t[kReadBytes]) {
  raster_ = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
}

RasterInput::RasterInput(std::string_view bytes) : memory_(bytes) {
  raster_ = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
}

RasterInput::~RasterInput() {
  if (raster_) cupsRasterClose(raster_);
}

ssize_t RasterInput::Read(void* ctx, unsigned char* buffer, std::size_t length) {
  return static_cast<RasterInput*>(ctx)->Fill(buffer, length);
}

ssize_t RasterInput::Fill(unsigned char* buffer, std::size_t length) {
  if (fd_ < 0) {
    const std::size_t n = std::min(length, memory_.size());
    std::memcpy(buffer, memory_.data(), n);
    memory_.remove_prefix(n);
    bytes_read_ += n;
    return static_cast<ssize_t>(n);
  }
  if (begin_ == end_) {
    // A large request (libcups reads compressed raster 64 KB at a time) goes straight to the
    // caller's memory; small ones (rows of uncompressed raster) are answered from the buffer.
    const bool direct = length >= kDirectBytes;
    unsigned char* into = direct ? buffer : buffer_.get();
    const std::size_t want = direct ? length : kReadBytes;
    const ssize_t n = tillfilter::ReadJobInput(fd_, into, want);
    if (n < 0) read_error_ = errno;
    if (n <= 0) return n;
    bytes_read_ += static_cast<std::size_t>(n);
    if (direct) return n;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(length, end_ - begin_);
  std::memcpy(buffer, buffer_.get() + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

}  // namespace rastertotill
