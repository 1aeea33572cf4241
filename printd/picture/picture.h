// SPDX-License-Identifier: Apache-2.0
// Receipts that web pages send as a picture or a PDF, made into what the kit's printers print.
//
// A page sends {type: "pixel", format: "image" | "pdf"} for a printed document (the receipt is a page
// of its own: it starts the printer afresh, loses its blank tail, and is fed and cut), or
// {type: "raw", format: "image" | "pdf"} for printer commands (the picture's raster goes among the
// page's other commands as they are: no reset, no feed, no cut, and dot for dot, as a logo above text).
// Pictures are read with Qt's image readers (PNG, JPEG, GIF, BMP, WebP), PDF pages are rendered with
// poppler at the resolution that makes them as wide as they print. Either is scaled to fit the paper's
// width (never wider, never turned unless the page asks for it), dithered for thermal paper, and sent
// through the kit's raster encoder; for a CUPS queue the same pages come as one-bit page images.
//
// Bad data is refused with a sentence the page can show, before anything large is allocated: a receipt
// prints no longer than the tallest picture the OPOS service prints, and a picture is read only up to
// the side of the largest BMP the OPOS service reads and as many bytes as that BMP takes (256 MB;
// opos/escpos/bmp_picture.h).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/print/escpos_raster.h"
#include "platform/print/page_image.h"

namespace printd {

enum class PictureKind { Image, Pdf };

// How grey becomes dots: error diffusion keeps the tone of photos and grey areas; a threshold keeps
// black-and-white artwork and small text crisp.
enum class PictureTone { Dither, Threshold };

struct PictureOptions {
  // The printer, from the service.
  int paper_dots = 576;  // dots across the printable width
  int dpi = 203;         // dots a inch, across and along the paper

  // A document (pixel printing): starts with ESC @, drops the blank paper below the content, then feeds
  // and cuts after each page. Otherwise printer commands: the raster alone, as wide as the picture, its
  // own blank rows kept, nothing fed or cut, so that it prints among the page's other commands as the
  // page laid them out.
  bool document = true;
  tillkit::print::PaperCut cut = tillkit::print::PaperCut::Partial;
  int feed_before_cut = 96;  // dots fed after the content so that it clears the cutter

  // The page's options (lengths in millimetres; 0 = not given).
  double width_mm = 0;   // the paper's width as the page sees it, from the roll's left edge
  double height_mm = 0;  // the content is scaled to fit this height too
  double margin_top_mm = 0, margin_right_mm = 0, margin_bottom_mm = 0, margin_left_mm = 0;
  bool scale_content = true;  // scaled to the width; otherwise at its own size, shrunk only to fit
  double source_dpi = 0;  // a picture's pixels a inch at its own size; 0: one pixel a printer dot
  int rotation = 0;       // clockwise: 0, 90, 180 or 270
  bool smooth = true;     // false: nearest-neighbour scaling (crisp upscaled barcodes)
  PictureTone tone = PictureTone::Dither;
  int threshold = 128;  // grey below this is black (PictureTone::Threshold)
  // PDF pages to print, 1-based and inclusive; empty: all.
  std::vector<std::pair<int, int>> pdf_pages;
};

// Decodes `bytes` (the file, e.g. after base64), renders, scales and dithers it, and appends the
// ESC/POS bytes to `out`. False with `error` set, and `out` unchanged, when it cannot be printed.
bool PictureToEscPos(std::string_view bytes, PictureKind kind, const PictureOptions& options,
                     std::string& out, std::string& error);

// The same receipt as one-bit pages exactly as wide as the paper (options.paper_dots) and as long as
// their content (with the top and bottom margins), at options.dpi, one page per PDF page with ink (none
// for a blank receipt): what a CUPS queue of the kit takes as CUPS raster
// (tillkit::spooler::cups::RasterOf). Always laid out as a document. False with `error` set when it
// cannot be printed.
bool PictureToPages(std::string_view bytes, PictureKind kind, const PictureOptions& options,
                    std::vector<tillkit::print::PageImage>& pages, std::string& error);

// The page's length in whole millimetres, rounded up, at least the 20 mm the receipt queues' custom
// sizes start at: for media=Custom.<paper>x<length>mm.
int PageLengthMm(const tillkit::print::PageImage& page);

// --- The print data ---

// A picture item of qz.print()'s data, its file decoded.
struct PictureItem {
  PictureKind kind = PictureKind::Image;
  bool pixel = false;  // type "pixel": a document; "raw": printer commands
  std::string bytes;
};

enum class PictureItemMatch {
  NotPicture,  // raw commands: not this module's
  Picture,     // `picture` is filled in
  Refused,     // a picture item that cannot be printed; `error` says why
};

// Reads an item {type, format, flavor, data}: type "pixel" (format "image" by default, or "pdf") or
// "raw" with format "image" or "pdf"; the data in flavor "base64" (with or without a data URL's head)
// or as a data URL ("data:image/png;base64,...", "data:application/pdf;base64,...") in flavor "plain"
// or "file" (what the client sends when the page names no flavor). Format "html", a file to fetch and
// data that does not decode are refused.
PictureItemMatch ParsePictureItem(const nlohmann::ordered_json& item, PictureItem& picture,
                                  std::string& error);

// The options of a picture item: for a pixel item the call's options (qz.configs.create's: size, units,
// density, colorType, interpolation, scaleContent, rotation, margins) and the item's pageRanges; for a
// raw item only the item's own options (language, quantization, threshold, pageRanges), as raw data
// ignores the config. The printer's fields (paper_dots, dpi, cut) are left to the caller. False with
// `error` set for a value that cannot be honoured.
bool PictureOptionsFromJson(const nlohmann::ordered_json& call_options,
                            const nlohmann::ordered_json& item_options, bool pixel,
                            PictureOptions& options, std::string& error);

}  // namespace printd
