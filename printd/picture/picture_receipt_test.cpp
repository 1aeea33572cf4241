// SPDX-License-Identifier: Apache-2.0
// Receipts as web POS pages make them (text drawn by a browser's canvas or a PDF library, a grey band,
// a QR code) printed on 80 and 58 mm printers and read back by the virtual printer. What was printed
// is kept as PNG files in $TMPDIR/printd-picture/ for people to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "opos/vprinter/png_io.h"
#include "printd/picture/picture.h"
#include "printd/picture/test_pictures.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/test_support.h"

namespace printd {
namespace {

const std::string kQrText = "https://till.example/r/000042";

std::filesystem::path ShotDir() {
  const auto dir = std::filesystem::temp_directory_path() / "printd-picture";
  std::filesystem::create_directories(dir);
  return dir;
}

struct Receipt {
  std::string name;
  std::string file;
  PictureKind kind;
};

std::vector<Receipt> Receipts() {
  const QImage picture = test::ReceiptPicture(576, 1600, kQrText);
  return {{"png", test::FileOf(picture, "png"), PictureKind::Image},
          {"jpeg", test::FileOf(picture, "jpeg"), PictureKind::Image},
          {"pdf", test::ReceiptPdf(80, 200, kQrText), PictureKind::Pdf}};
}

TEST(ReceiptPrinting, ReceiptsPrintAcrossThePaperAndTheirQrCodesScan) {
  for (const Receipt& receipt : Receipts()) {
    for (const int paper : {576, 384}) {
      SCOPED_TRACE(receipt.name + " on " + std::to_string(paper) + " dots");
      PictureOptions options;
      options.paper_dots = paper;
      std::string bytes, error;
      ASSERT_TRUE(PictureToEscPos(receipt.file, receipt.kind, options, bytes, error)) << error;
      vprinter::PrinterOptions printer;
      printer.paper_mm = paper == 384 ? 58 : 80;
      const auto job = vprinter::RenderBytes(bytes, printer);
      EXPECT_EQ(job.report.Count(), 0u) << job.report.Text();
      ASSERT_EQ(job.pages.size(), 1u);
      const vprinter::Bitmap& page = job.pages[0];
      EXPECT_EQ(page.width(), paper);
      // The receipt's width reaches across the paper: the rule under the items spans most of it.
      const auto ink = vprinter::test::InkBoxOf(page);
      EXPECT_GT(ink.width(), paper * 8 / 10);
      EXPECT_EQ(vprinter::test::ReadSymbol(page).text, kQrText);
      std::string write_error;
      const auto shot = ShotDir() / (receipt.name + "-" + std::to_string(paper) + ".png");
      EXPECT_TRUE(vprinter::WritePng(page, shot.string(), write_error)) << write_error;
      std::printf("printed: %s\n", shot.c_str());
    }
  }
}

TEST(ReceiptPrinting, TheCupsPageHoldsTheReceiptAtItsOwnLength) {
  for (const Receipt& receipt : Receipts()) {
    SCOPED_TRACE(receipt.name);
    PictureOptions options;
    std::vector<tillkit::print::PageImage> pages;
    std::string error;
    ASSERT_TRUE(PictureToPages(receipt.file, receipt.kind, options, pages, error)) << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width(), 576);
    vprinter::Bitmap bitmap(pages[0].width(), pages[0].height());
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x) bitmap.set(x, y, pages[0].ink(x, y));
    EXPECT_EQ(vprinter::test::ReadSymbol(bitmap).text, kQrText);
    // The page ends with "Thank you!", well before the 200 mm of the page the receipt was drawn on.
    EXPECT_EQ(vprinter::test::InkBoxOf(bitmap).bottom + 1, pages[0].height());
    EXPECT_LT(PageLengthMm(pages[0]), 120);
  }
}

}  // namespace
}  // namespace printd
