// SPDX-License-Identifier: Apache-2.0
#include "sample_receipt.h"

#include "escpos_builder.h"

#include <cmath>

namespace vprinter {

namespace {

// A paper-wide logo drawn from geometry: a ring and stripes, so it is plain whether it lands right.
Bitmap sample_logo(int width) {
  Bitmap logo(width, 96);
  const double cx = width / 2.0, cy = 48;
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < width; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      const bool ring = r > 30 && r < 44;
      const bool stripe = (y / 6) % 2 == 0 && (x < cx - 60 || x > cx + 60) && y > 20 && y < 76;
      if (ring || stripe) logo.set(x, y);
    }
  logo.fill(0, 0, width, 3);
  logo.fill(0, 93, width, 3);
  return logo;
}

}  // namespace

std::string sample_receipt(int paper_dots, bool with_symbols) {
  const size_t columns = size_t(paper_dots / 12);  // font A characters across the paper
  const std::string rule(columns, '-');
  auto two_sides = [columns](const std::string& left, const std::string& right) {
    return left + std::string(columns - left.size() - right.size(), ' ') + right;
  };
  EscPosBuilder b;
  b.initialize().align(1).raster(sample_logo(paper_dots)).feed_dots(8);
  b.size(2, 2).emphasized(true).line("TILLKIT MARKET").size(1, 1).emphasized(false);
  b.line("12 Harbour Road, Quay 3").line("Tel 0123 456 789");
  b.chinese(true).text("\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9").chinese(false).line("");  // 欢迎光临
  b.align(0).line(rule);
  const char* items[][2] = {{"Espresso beans 1kg", "18.90"}, {"Oat milk 1l", "2.45"}, {"Croissant x4", "5.60"},
                            {"Paper cups (50)", "4.20"},    {"Sugar sticks", "1.99"}, {"Receipt rolls 80mm", "12.00"}};
  for (auto& item : items) {
    b.line(two_sides(item[0], item[1]));
  }
  b.line(rule);
  b.emphasized(true).size(1, 2).line(two_sides("TOTAL", "45.14")).size(1, 1).emphasized(false);
  b.underline(1).line("Paid by card").underline(2).line("Change 0.00").underline(0);
  b.font(1).line("Font B: 9 by 17 dots, a third more characters a line.").font(0);
  b.reverse(true).line(" REVERSED ").reverse(false);
  b.chinese(true).text("\xC9\xCC\xC6\xB7\xD7\xDC\xBC\xC6 45.14 \xD4\xAA").chinese(false).line("");  // 商品总计 45.14 元
  b.align(1).barcode_height(60).barcode_module(2).barcode_text(2);
  b.barcode(65, "01234567890").feed_dots(12);
  b.barcode(66, "01210000003").feed_dots(12);
  b.barcode(67, "590123412345").feed_dots(12);
  b.barcode(68, "9638507").feed_dots(12);
  b.barcode(69, "TILL-42").feed_dots(12);
  b.barcode(70, "12345678").feed_dots(12);
  b.barcode(71, "A40156B").feed_dots(12);
  b.barcode(72, "TILLKIT93").feed_dots(12);
  b.barcode(73, "{BNo.{C\x0c\x22\x38").feed_dots(12);
  if (with_symbols) {
    b.line("Pay or tip by phone:").qr_code("https://pay.tillkit.example/r/0042?amount=45.14", 4).feed_dots(12);
    b.line("E-invoice:").pdf417("INV 2024-0042|TILLKIT MARKET|45.14|VAT 7.21", 4, 2).feed_dots(12);
  }
  b.align(1).size(2, 1).line("THANK YOU").size(1, 1).feed_lines(3).cut(true);
  return b.str();
}

}  // namespace vprinter
