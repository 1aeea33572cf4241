// SPDX-License-Identifier: Apache-2.0
// Where printed dot rows go, top to bottom, as the paper leaves the printer.
#pragma once

#include "bitmap.h"

namespace vprinter {

enum class CutKind { Full, Partial };

class RowSink {
public:
  virtual ~RowSink() = default;
  // A band of printed rows, as wide as the paper.
  virtual void put_rows(const Bitmap& band) = 0;
  // Paper fed without printing.
  virtual void put_blank(int rows) = 0;
  virtual void cut(CutKind kind) = 0;
};

}  // namespace vprinter
