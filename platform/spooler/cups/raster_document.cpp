// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/raster_document.h"

#include <cups/raster.h>

#include <cstring>
#include <vector>

namespace tillkit::spooler::cups {
namespace {

// Writes pages as compressed CUPS raster into a string: the raster library hands its output to
// this callback, which appends it and reports the full length as written. RasterOf opens one
// stream for the document and then gives a header followed by exactly cupsHeight rows for each
// page, the order the format needs.
ssize_t Append(void* ctx, unsigned char* buffer, size_t length) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(buffer), length);
  return static_cast<ssize_t>(length);
}

// Adding half the divisor rounds to the nearest point: 600 dots at 203 dpi are 43301 / 203 = 213,
// where plain division would give 212.
unsigned Points(int dots, int dpi) { return static_cast<unsigned>((dots * 72 + dpi / 2) / dpi); }

}  // namespace

std::string RasterOf(const PrintedDocument& document) {
  std::string bytes;
  cups_raster_t* raster = cupsRasterOpenIO(Append, &bytes, CUPS_RASTER_WRITE_COMPRESSED);
  for (const print::PageImage& page : document.pages) {
    // A page without a resolution would otherwise divide by zero in the sizes below.
    const int dpi = page.dpi() > 0 ? page.dpi() : 203;
    cups_page_header2_t h;
    // Fields not set below stay 0, including the left and bottom edges of the bounding boxes.
    std::memset(&h, 0, sizeof h);
    h.HWResolution[0] = h.HWResolution[1] = static_cast<unsigned>(dpi);
    h.PageSize[0] = Points(page.width(), dpi);
    h.PageSize[1] = Points(page.height(), dpi);
    h.ImagingBoundingBox[2] = h.PageSize[0];
    h.ImagingBoundingBox[3] = h.PageSize[1];
    h.cupsPageSize[0] = static_cast<float>(page.width()) * 72.0f / static_cast<float>(dpi);
    h.cupsPageSize[1] = static_cast<float>(page.height()) * 72.0f / static_cast<float>(dpi);
    h.cupsImagingBBox[2] = h.cupsPageSize[0];
    h.cupsImagingBBox[3] = h.cupsPageSize[1];
    h.NumCopies = 1;
    h.cupsWidth = static_cast<unsigned>(page.width());
    h.cupsHeight = static_cast<unsigned>(page.height());
    h.cupsBitsPerColor = 1;
    h.cupsBitsPerPixel = 1;
    // Rounded up to whole bytes: 576 dots take 72 bytes, 577 take 73. The row buffer has this same
    // size.
    h.cupsBytesPerLine = (h.cupsWidth + 7) / 8;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_K;
    h.cupsNumColors = 1;
    std::strncpy(h.MediaClass, "Roll", sizeof h.MediaClass - 1);
    cupsRasterWriteHeader2(raster, &h);
    std::vector<std::uint8_t> row(h.cupsBytesPerLine);
    for (int y = 0; y < page.height(); ++y) {
      page.PackRow(y, row.data());
      cupsRasterWritePixels(raster, row.data(), h.cupsBytesPerLine);
    }
  }
  // The stream writes into bytes through the callback, so it is closed before the string is
  // returned.
  cupsRasterClose(raster);
  return bytes;
}

}  // namespace tillkit::spooler::cups
