// SPDX-License-Identifier: Apache-2.0
// CUPS raster made in memory, for the filter's tests and benchmark.
#pragma once

#include <cups/raster.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "raster_input.h"

namespace rastertotill::testing {

struct RasterPage {
  int width = 0, height = 0;
  unsigned bits = 1;  // 1 or 8 bits a dot (or 8 per colour for RGB)
  cups_cspace_t space = CUPS_CSPACE_K;
  unsigned cut_media = 0;       // the header's CutMedia
  unsigned bytes_per_line = 0;  // 0: as the width needs; else written as given (damaged)
  // A colour space number written as it is, even outside the enum.
  std::optional<unsigned> raw_color_space = std::nullopt;
  std::function<bool(int x, int y)> ink;  // where the page is black
};

// The pages as a CUPS raster stream (version 2, compressed), as CUPS's renderers write it.
std::string WriteRaster(const std::vector<RasterPage>& pages);

// A raster stream in memory opened for reading.
class MemoryRaster {
 public:
  explicit MemoryRaster(std::string bytes) : bytes_(std::move(bytes)), input_(bytes_) {}
  cups_raster_t* get() const { return input_.raster(); }

 private:
  std::string bytes_;
  RasterInput input_;
};

// A receipt as a page of width × height dots: a logo block, lines of text-like marks with the space
// between lines, a rule, and a blank tail below the last line.
RasterPage ReceiptPage(int width, int height);

}  // namespace rastertotill::testing
