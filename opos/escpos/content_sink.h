// SPDX-License-Identifier: Apache-2.0
// Where encoded receipt content goes: straight on the paper (standard mode) or into rotated pages.
// The encoder decides what prints; the sink decides how a line is placed across the paper.
#pragma once

#include <string_view>

#include "opos/escpos/barcode.h"
#include "opos/escpos/raster.h"

namespace opos::escpos {

class ContentSink {
 public:
  virtual ~ContentSink() = default;
  // Commands that change how the following text prints (no width of their own).
  virtual void Command(std::string_view bytes) = 0;
  // The alignment of the line that starts now (PrinterLayout alignment values), before its first text.
  virtual void Align(int align) = 0;
  // Text that prints, width dots wide.
  virtual void Text(std::string_view bytes, int width) = 0;
  // The bytes that print the line and move the paper on by advance dots.
  virtual void EndLine(std::string_view bytes, int advance) = 0;
  // A picture or barcode on lines of its own.
  virtual void Picture(const RasterImage& image, int align) = 0;
  virtual void Bars(const Barcode& barcode, int align) = 0;
  // A paper cut; false where paper cannot be cut (inside a rotated page).
  virtual bool Cut(std::string_view bytes) = 0;
  // The longest line the sink takes, in dots.
  virtual int LineLimit() const = 0;
};

}  // namespace opos::escpos
