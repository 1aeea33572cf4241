// SPDX-License-Identifier: Apache-2.0
// Where printed dot rows go, top to bottom, as the paper leaves the printer.
#pragma once

#include "opos/vprinter/bitmap.h"

namespace vprinter {

enum class CutKind { Full, Partial };

class RowSink {
 public:
  virtual ~RowSink() = default;
  // A band of printed rows, as wide as the paper.
  virtual void PutRows(const Bitmap& band) = 0;
  // Paper fed without printing.
  virtual void PutBlank(int rows) = 0;
  virtual void Cut(CutKind kind) = 0;
};

}  // namespace vprinter
