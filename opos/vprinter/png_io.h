// SPDX-License-Identifier: Apache-2.0
// PNG in and out through libpng. Pages are written from a spool of packed one-bit rows, so a page of
// any length is never held in memory; files appear under their name only when complete.
#pragma once

#include "opos/vprinter/bitmap.h"

#include <cstdio>
#include <optional>
#include <string>

namespace vprinter {

// Reads a picture for printing: dark dots (luminance below half, on white where transparent) are ink.
std::optional<Bitmap> ReadPng(const std::string& path, std::string& error);

// Writes a bitmap as a one-bit greyscale PNG (temporary name, then rename).
bool WritePng(const Bitmap& image, const std::string& path, std::string& error);

// Printed rows of one page on their way to a PNG, kept in an anonymous temporary file.
class PageSpool {
 public:
  explicit PageSpool(int width);
  ~PageSpool();
  PageSpool(const PageSpool&) = delete;
  PageSpool& operator=(const PageSpool&) = delete;

  int width() const { return width_; }
  long rows() const { return rows_; }
  void PutRows(const Bitmap& band);  // band.width() == width()
  void PutBlank(int rows);
  // Writes the spooled rows as a PNG at `path` (at least one row), then empties the spool.
  bool WritePng(const std::string& path, std::string& error);
  void Reset();

 private:
  void PutPacked(const unsigned char* row);
  int width_;
  size_t row_bytes_;
  long rows_ = 0;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace vprinter
