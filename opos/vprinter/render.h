// SPDX-License-Identifier: Apache-2.0
// Rendering a whole job in one call: the entry points for the command line and for other parts of the
// kit that want to see what their bytes print.
#pragma once

#include "opos/vprinter/bitmap.h"
#include "opos/vprinter/printer_options.h"
#include "opos/vprinter/render_report.h"
#include "opos/vprinter/row_sink.h"

#include <string>
#include <string_view>
#include <vector>

namespace vprinter {

struct RenderedJob {
  std::vector<Bitmap> pages;  // one per cut, and the rest after the last cut
  std::vector<CutKind> cuts;
  RenderReport report;
};

// Renders bytes in memory; throws std::runtime_error only when the printer fonts are missing.
RenderedJob RenderBytes(std::string_view bytes, const PrinterOptions& options = {});

// Renders a file to one PNG, cuts drawn as dashed cut lines (a partial cut leaves a bridge in the
// middle). Rows go through a temporary spool, so memory stays small for any length. False with
// `error` set when the input cannot be read or the PNG cannot be written; nothing is left half written.
bool RenderFile(const std::string& input, const std::string& output_png,
                const PrinterOptions& options, RenderReport& report, std::string& error);

}  // namespace vprinter
