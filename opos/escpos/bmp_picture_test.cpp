// SPDX-License-Identifier: Apache-2.0
// BMP files of every depth read into grey, scaled and dithered; damaged files refused.
#include "opos/escpos/bmp_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace opos::escpos {
namespace {

// A BMP of w x h with the given depth; pixel(x, y) gives the palette index (indexed depths) or the
// grey level (24 and 32 bits). Indexed files get a palette of grey levels 0, 255/(n-1), ... 255.
std::string MakeBmp(int w, int h, int bits, const std::function<int(int, int)>& pixel,
                    bool top_down = false) {
  const int colours = bits <= 8 ? 1 << bits : 0;
  const int stride = (w * bits + 31) / 32 * 4;
  const int offset = 14 + 40 + 4 * colours;
  std::string out;
  // Each value in `bytes` bytes, little-endian, as every field of the format is.
  const auto fields = [&](int bytes, auto... values) {
    for (const std::uint32_t v : {static_cast<std::uint32_t>(values)...})
      for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
  };
  out += "BM";
  fields(4, offset + stride * h, 0, offset);
  fields(4, 40, w, top_down ? -h : h);
  fields(2, 1, bits);
  fields(4, 0, stride * h, 0, 0, 0, 0);
  for (int i = 0; i < colours; ++i) {
    const int g = colours == 1 ? 0 : i * 255 / (colours - 1);
    fields(1, g, g, g, 0);
  }
  for (int r = 0; r < h; ++r) {
    const int y = top_down ? r : h - 1 - r;
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const int v = pixel(x, y);
      if (bits <= 8) {
        const int bit = x * bits;
        row[bit / 8] = char(row[bit / 8] | v << (8 - bits - bit % 8));
      } else {
        for (int b = 0; b < 3; ++b) row[x * (bits / 8) + b] = char(v);
      }
    }
    out += row;
  }
  return out;
}

// A 16 x 4 test card: black where x < 8 on the top two rows and x >= 8 on the bottom ones.
bool Black(int x, int y) { return (x < 8) == (y < 2); }

TEST(BmpPicture, EveryDepthReadsTheSamePicture) {
  for (int bits : {1, 4, 8, 24, 32}) {
    for (bool top_down : {false, true}) {
      const int white = bits <= 8 ? (1 << bits) - 1 : 255;
      const BmpResult r = DecodeBmp(MakeBmp(
          16, 4, bits, [&](int x, int y) { return Black(x, y) ? 0 : white; }, top_down));
      ASSERT_EQ(r.outcome, BmpResult::Outcome::Ok) << bits << ": " << r.error;
      const RasterImage image = Dither(r.image);
      ASSERT_EQ(image.width(), 16);
      ASSERT_EQ(image.height(), 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
          EXPECT_EQ(image.at(x, y), Black(x, y)) << bits << " bits at " << x << "," << y;
    }
  }
}

TEST(BmpPicture, DamagedAndUnsupportedFilesAreRefused) {
  const std::string good = MakeBmp(8, 8, 8, [](int, int) { return 0; });
  std::string compressed = good;
  compressed[30] = 1;  // BI_RLE8
  std::string two_bits = good;
  two_bits[28] = 2;
  std::string huge = good;
  huge.replace(18, 4, "\xff\xff\xff\x7f");  // a width of 2^31 - 1
  const std::string cases[] = {
      "",       "GIF89a", good.substr(0, 60), good.substr(0, good.size() - 1), compressed,
      two_bits, huge};
  for (const std::string& data : cases) {
    const BmpResult r = DecodeBmp(data);
    EXPECT_EQ(r.outcome, BmpResult::Outcome::BadFormat) << data.size();
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(ReadBmpFile(::testing::TempDir() + "/no-such.bmp").outcome,
            BmpResult::Outcome::Missing);
}

TEST(BmpPicture, ScalingAveragesAndDitheringKeepsTheTone) {
  // Halving a black-and-white card keeps its blocks exactly.
  const BmpResult card =
      DecodeBmp(MakeBmp(16, 4, 1, [](int x, int y) { return Black(x, y) ? 0 : 1; }));
  const GrayImage half = ScaleToWidth(card.image, 8);
  ASSERT_EQ(half.height, 2);
  EXPECT_EQ(half.at(0, 0), 0);
  EXPECT_EQ(half.at(7, 0), 255);
  EXPECT_EQ(half.at(0, 1), 255);
  // A fine checkerboard halved is mid grey; dithered it prints about half its dots.
  const BmpResult checker =
      DecodeBmp(MakeBmp(64, 64, 8, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }));
  const GrayImage grey = ScaleToWidth(checker.image, 32);
  EXPECT_NEAR(grey.at(10, 10), 128, 1);
  const RasterImage dots = Dither(grey);
  int black = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) black += dots.at(x, y);
  EXPECT_NEAR(black, 512, 32);
  // Enlarging keeps the proportions.
  EXPECT_EQ(ScaleToWidth(card.image, 48).height, 12);
}

}  // namespace
}  // namespace opos::escpos
