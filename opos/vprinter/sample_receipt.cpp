// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/sample_receipt.h"

#include "opos/vprinter/escpos_builder.h"

#include <cmath>

namespace vprinter {

namespace {

// A paper-wide logo drawn from geometry: a ring and stripes, so it is plain whether it lands right.
Bitmap SampleLogo(int width) {
  Bitmap logo(width, 96);
  const double cx = width / 2.0, cy = 48;
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < width; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      // The ring spans rows 5 to 91, which keeps it clear of the 3-row bars at the top and bottom.
      const bool ring = r > 30 && r < 44;
      // Bands of 6 rows alternate, starting with rows 24 to 29; the last is cut short at row 75.
      // Staying more than 60 dots from the centre keeps them off the ring, whose radius is below
      // 44.
      const bool stripe = (y / 6) % 2 == 0 && (x < cx - 60 || x > cx + 60) && y > 20 && y < 76;
      if (ring || stripe) logo.set(x, y);
    }
  logo.Fill(0, 0, width, 3);
  logo.Fill(0, 93, width, 3);
  return logo;
}

}  // namespace

std::string SampleReceipt(int paper_dots, bool with_symbols) {
  // Paper 576 dots wide gives 48 columns.
  const size_t columns = size_t(paper_dots / 12);  // font A characters across the paper
  const std::string rule(columns, '-');
  // Both texts together must fit in the columns, because the subtraction is unsigned and would
  // wrap. At 48 columns, an 18-character name and a 5-character price get 25 spaces between them.
  // The longest pair here needs 23 columns.
  auto two_sides = [columns](const std::string& left, const std::string& right) {
    return left + std::string(columns - left.size() - right.size(), ' ') + right;
  };
  EscPosBuilder b;
  b.Initialize().Align(1).Raster(SampleLogo(paper_dots)).FeedDots(8);
  b.Size(2, 2).Emphasized(true).Line("TILLKIT MARKET").Size(1, 1).Emphasized(false);
  b.Line("12 Harbour Road, Quay 3").Line("Tel 0123 456 789");
  b.Chinese(true).Text("\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9").Chinese(false).Line("");  // 欢迎光临
  b.Align(0).Line(rule);
  // The prices add up to 45.14, which is written out again in the total, the Chinese line and both
  // symbols; change them together.
  const char* items[][2] = {{"Espresso beans 1kg", "18.90"}, {"Oat milk 1l", "2.45"},
                            {"Croissant x4", "5.60"},        {"Paper cups (50)", "4.20"},
                            {"Sugar sticks", "1.99"},        {"Receipt rolls 80mm", "12.00"}};
  for (auto& item : items) {
    b.Line(two_sides(item[0], item[1]));
  }
  b.Line(rule);
  b.Emphasized(true).Size(1, 2).Line(two_sides("TOTAL", "45.14")).Size(1, 1).Emphasized(false);
  b.Underline(1).Line("Paid by card").Underline(2).Line("Change 0.00").Underline(0);
  b.Font(1).Line("Font B: 9 by 17 dots, a third more characters a line.").Font(0);
  b.Reverse(true).Line(" REVERSED ").Reverse(false);
  b.Chinese(true)
      .Text("\xC9\xCC\xC6\xB7\xD7\xDC\xBC\xC6 45.14 \xD4\xAA")
      .Chinese(false)
      .Line("");  // 商品总计 45.14 元
  b.Align(1).BarcodeHeight(60).BarcodeModule(2).BarcodeText(2);
  b.Barcode(65, "01234567890").FeedDots(12);
  b.Barcode(66, "01210000003").FeedDots(12);
  b.Barcode(67, "590123412345").FeedDots(12);
  b.Barcode(68, "9638507").FeedDots(12);
  b.Barcode(69, "TILL-42").FeedDots(12);
  b.Barcode(70, "12345678").FeedDots(12);
  b.Barcode(71, "A40156B").FeedDots(12);
  b.Barcode(72, "TILLKIT93").FeedDots(12);
  // In Code 128 data, {B and {C select the code set. In set C one byte carries two digits as its
  // value, so 0x0c stands for 12.
  b.Barcode(73, "{BNo.{C\x0c\x22\x38").FeedDots(12);
  // Without symbols the captions go too, and the receipt continues straight from the barcodes to
  // the closing line.
  if (with_symbols) {
    b.Line("Pay or tip by phone:")
        .QrCode("https://pay.tillkit.example/r/0042?amount=45.14", 4)
        .FeedDots(12);
    b.Line("E-invoice:").Pdf417("INV 2024-0042|TILLKIT MARKET|45.14|VAT 7.21", 4, 2).FeedDots(12);
  }
  b.Align(1).Size(2, 1).Line("THANK YOU").Size(1, 1).FeedLines(3).Cut(true);
  return b.str();
}

}  // namespace vprinter
