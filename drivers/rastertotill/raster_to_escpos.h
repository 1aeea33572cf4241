// SPDX-License-Identifier: Apache-2.0
// CUPS raster pages to ESC/POS: the work of the rastertotill filter, apart from its command line.
//
// Each page's rows go to the kit's raster encoder (platform/print/escpos_raster.h), which sends inked
// rows as GS v 0 bands and feeds blank runs. One-bit black (K) rows go as they are; one-bit white
// (W, sW) rows are inverted; eight-bit rows are made one bit at half intensity. A page wider than the
// printer is cut off at the right (CUPS renders the printable area from its left edge).
//
// Paper saving: with trim_blank the blank rows above a page's first inked row and below its last are
// left out but for the margins the settings keep (a page without ink prints nothing); without it the
// whole page is fed as long as it is. With CutMedia Page every page ends with the paper fed to the
// cutter and cut; otherwise the pages run on as one strip and the job ends with the feed and the cut
// (Job) or the feed alone (None), so a torn-off or cut receipt is never left inside the printer. The
// cash drawer is kicked (ESC p) before or after the job as the settings say.
//
// Pages the filter cannot print safely are refused with a message and end the job: colour raster, a
// header whose bytes per line cannot hold its width, a line over 64 KB or a page over 100,000 rows
// (12 m at 203 dpi), far more than a receipt.
#pragma once

#include <cups/raster.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "drivers/common/filter_settings.h"

namespace rastertotill {

struct ConvertResult {
  int pages = 0;      // pages printed
  std::string error;  // empty on success
};

// Bytes waiting to be written are handed to `flush` whenever a good amount has gathered and at the
// end; flush writes and empties the string, or returns false when the output failed (the conversion
// stops). `cancelled` is looked at between rows: once set, the page in hand is ended (fed and cut) and
// no more pages are read. `on_page` is told each page number as its output is complete.
ConvertResult ConvertRaster(cups_raster_t* raster, const tillfilter::FilterSettings& settings,
                            const std::function<bool(std::string&)>& flush,
                            const std::atomic<bool>* cancelled = nullptr,
                            const std::function<void(int)>& on_page = {});

// The whole conversion of a raster stream held in memory, output appended to `out`: the entry point
// of the fuzzing harness. Input that is not CUPS raster converts to nothing, without error.
ConvertResult ConvertRasterBytes(std::string_view raster,
                                 const tillfilter::FilterSettings& settings, std::string& out);

}  // namespace rastertotill
