// SPDX-License-Identifier: Apache-2.0
// What the kit's renderers need of a printer's description (the PPD text the driver names as its data
// file): the printable width in dots, the resolution, the page length and whether it has a cutter.
//
//   *TillDotsPerLine: "576"        printable dots across (else from *ImageableArea of the default size)
//   *TillResolution: "203"         dots per inch (else *DefaultResolution: 203dpi)
//   *TillCutter: True
//   *DefaultPageSize: X80MMY210MM  with its *PaperDimension X80MMY210MM/...: "226.77 595.28" (points)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tillkit::print {

struct PrinterGeometry {
  int dots_per_line = 0;
  int dpi = 0;
  int page_dots = 0;  // the default page's length
  bool cutter = false;
};

// The geometry a description gives, or nothing (with `error` saying what is missing).
std::optional<PrinterGeometry> ParsePrinterDescription(std::string_view ppd, std::string& error);
// Reads and parses a description file.
std::optional<PrinterGeometry> ReadPrinterDescription(const std::string& path, std::string& error);

}  // namespace tillkit::print
