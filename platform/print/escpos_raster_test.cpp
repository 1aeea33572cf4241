// SPDX-License-Identifier: Apache-2.0
#include "platform/print/escpos_raster.h"

#include <gtest/gtest.h>

#include <vector>

#include "opos/vprinter/render.h"  // the virtual receipt printer reads the bytes back

namespace {

using tillkit::print::EscPosRasterEncoder;
using tillkit::print::EscPosRasterOptions;
using tillkit::print::PaperCut;

// A page of width × height dots, one byte per dot, with ink where `ink(x, y)` says.
struct Page {
  int width, height;
  std::vector<std::uint8_t> dots;
  template <typename Ink>
  Page(int w, int h, Ink ink) : width(w), height(h), dots(static_cast<std::size_t>(w) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) dots[static_cast<std::size_t>(y) * w + x] = ink(x, y) ? 1 : 0;
  }
  bool at(int x, int y) const { return dots[static_cast<std::size_t>(y) * width + x] != 0; }
};

std::string Encode(const Page& page, EscPosRasterOptions options = {}, std::uint8_t junk_bits = 0) {
  std::string out;
  EscPosRasterEncoder encoder(page.width, out, options);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(encoder.row_bytes()));
  for (int y = 0; y < page.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < page.width; ++x) {
      if (page.at(x, y))
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    row.back() |= junk_bits;  // dots beyond the width
    encoder.AddRow(row.data());
  }
  encoder.EndPage();
  return out;
}

// The GS v 0 bands of a byte stream: (row bytes, rows) of each.
std::vector<std::pair<int, int>> Bands(const std::string& bytes) {
  std::vector<std::pair<int, int>> bands;
  for (std::size_t i = 0; (i = bytes.find("\x1dv0", i)) != std::string::npos;) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const int x = b(4) | b(5) << 8, y = b(6) | b(7) << 8;
    bands.emplace_back(x, y);
    i += 8 + static_cast<std::size_t>(x) * y;
  }
  return bands;
}

TEST(EscPosRaster, PrintsWhatThePageHoldsAndDropsItsBlankTail) {
  // Two blocks of ink 200 rows apart, then 500 blank rows.
  const Page page(576, 820, [](int x, int y) {
    return (y >= 10 && y < 60 && (x / 4 + y / 4) % 2 == 0) ||
           (y >= 260 && y < 320 && x > 100 && x < 300);
  });
  const std::string bytes = Encode(page, {.cut = PaperCut::Partial, .feed_before_cut = 40});
  EXPECT_EQ(bytes.substr(0, 2), "\x1b@");
  const auto job = vprinter::RenderBytes(bytes);
  ASSERT_EQ(job.cuts.size(), 1u);
  EXPECT_EQ(job.cuts[0], vprinter::CutKind::Partial);
  const vprinter::Bitmap& printed = job.pages[0];
  ASSERT_EQ(printed.width(), 576);
  EXPECT_EQ(printed.height(), 320 + 40);  // the content, then the feed to the cutter
  for (int y = 0; y < printed.height(); ++y) {
    for (int x = 0; x < 576; ++x) {
      ASSERT_EQ(printed.at(x, y) != 0, y < page.height && page.at(x, y)) << x << "," << y;
    }
  }
  // The long gap was fed, not sent.
  std::size_t sent_rows = 0;
  for (const auto& [x, y] : Bands(bytes)) sent_rows += static_cast<std::size_t>(y);
  EXPECT_LT(sent_rows, 150u);
}

TEST(EscPosRaster, TallImagesGoInBandsThatFitThePrinterBuffer) {
  const Page page(576, 300, [](int x, int y) { return (x + y) % 3 == 0; });
  const auto bands = Bands(Encode(page));
  int rows = 0;
  for (const auto& [x, y] : bands) {
    EXPECT_EQ(x, 72);
    EXPECT_LE(x * y, EscPosRasterEncoder::kBandBytes);
    rows += y;
  }
  EXPECT_EQ(rows, 300);
  EXPECT_GT(bands.size(), 5u);
}

TEST(EscPosRaster, CutsAsAskedAndIgnoresDotsBeyondTheWidth) {
  const Page page(380, 8, [](int x, int) { return x == 0 || x == 379; });
  struct Case {
    PaperCut cut;
    std::string tail;
  } cases[] = {
      {PaperCut::Partial, std::string("\x1dV\x42\x60", 4)},
      {PaperCut::Full, std::string("\x1dV\x41\x60", 4)},
      {PaperCut::None, std::string("\x1bJ\x60", 3)},
  };
  for (const auto& c : cases) {
    const std::string bytes = Encode(page, {.cut = c.cut, .feed_before_cut = 0x60}, 0x0F);
    EXPECT_EQ(bytes.substr(bytes.size() - c.tail.size()), c.tail);
    // 380 dots: 48 bytes a row, the last holding 4 dots; the junk after them is not printed.
    const auto job = vprinter::RenderBytes(
        bytes, {.paper_mm = 58, .dpi = 203, .logo_path = "", .double_byte = false});
    const auto& printed = job.pages[0];
    int inked = 0;
    for (int x = 0; x < printed.width(); ++x) inked += printed.at(x, 0);
    EXPECT_EQ(inked, 2);
  }
}

}  // namespace
