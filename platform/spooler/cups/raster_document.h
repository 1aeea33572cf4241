// SPDX-License-Identifier: Apache-2.0
// A document of the GDI layer as a CUPS job: its pages as CUPS raster (application/vnd.cups-raster),
// which a queue of the kit takes as it is and hands to rastertotill, the filter its description
// names.
//
// The pages go as the GDI layer drew them, one bit a printer dot at the printer's resolution, so the
// paper shows exactly those dots. (A PDF of them would be rendered again by the queue's filters,
// scaled to the queue's page size and resampled, and would need Ghostscript on the way.) The page
// header asks for no cut of its own: the queue's description and the job's options decide it.
#pragma once

#include <string>

#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler::cups {

inline constexpr const char* kRasterFormat = "application/vnd.cups-raster";

std::string RasterOf(const PrintedDocument& document);

}  // namespace tillkit::spooler::cups
