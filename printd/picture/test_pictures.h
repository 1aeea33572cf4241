// SPDX-License-Identifier: Apache-2.0
// Pictures and PDFs for the tests and the benchmark of printd/picture, made on the spot: QR codes from
// libzint drawn dot by dot, files in each picture format, PDFs written object by object (damaged and
// locked ones too), and receipts drawn with text through Qt (those need EnsureGui()).
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace printd::test {

// The modules of a QR code for `text`, dark = true, with no quiet zone.
struct QrModules {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};
QrModules QrCode(const std::string& text);

// A white picture of width x height with the QR code of `text` at (x, y), `module` pixels a module.
// Drawn pixel by pixel: no Qt application object is needed.
QImage QrPicture(int width, int height, const std::string& text, int module, int x, int y);

// The picture as a file: "png", "jpeg", "bmp", "webp" through Qt's writers; "gif" written here (Qt has no
// GIF writer), black and white, without compression.
std::string FileOf(const QImage& image, const char* format);

// A PDF page: its size in points, content stream and /Rotate.
struct PdfPage {
  double width_pt = 0, height_pt = 0;
  std::string content;
  int rotate = 0;
};
// A PDF of these pages with Helvetica as /F1; `trailer` is added to the trailer dictionary as it is.
std::string MakePdf(const std::vector<PdfPage>& pages, const std::string& trailer = "",
                    const std::string& extra_object = "");
// Content stream ops that fill the QR code of `text`, its top left corner at (x, y) points from the
// page's top left on a page `page_height` points tall.
std::string QrOps(const std::string& text, double x, double y, double module, double page_height);
// Content stream ops of one line of Helvetica text, its baseline `y` points from the page's top.
std::string TextOps(const std::string& text, double x, double y, double size, double page_height);
// A PDF protected by a user password the service cannot know.
std::string LockedPdf();

// A Qt application for drawing text (offscreen), made once for the process.
void EnsureGui();
// A till receipt, width x height pixels: shop name, items, total and a QR code of `qr` at the bottom.
QImage ReceiptPicture(int width, int height, const std::string& qr);
// The same receipt as a one-page PDF of width_mm x height_mm, written by QPdfWriter.
std::string ReceiptPdf(double width_mm, double height_mm, const std::string& qr);

}  // namespace printd::test
