// SPDX-License-Identifier: Apache-2.0
// What a stream prints, checked on the dots: character styles and sizes, alignment, feeds, images,
// page mode, Chinese text, logos, and streams that are broken on purpose.
#include "opos/vprinter/escpos_builder.h"
#include "opos/vprinter/escpos_interpreter.h"
#include "opos/vprinter/image_sink.h"
#include "opos/vprinter/png_io.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/sample_receipt.h"
#include "opos/vprinter/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace vprinter {
namespace {

using test::InkBoxOf;

// The single page a job prints (no cut).
Bitmap PageOf(const std::string& bytes, const PrinterOptions& options = {}) {
  RenderedJob job = RenderBytes(bytes, options);
  EXPECT_EQ(job.pages.size(), 1u) << "expected one page";
  EXPECT_EQ(job.report.Count(), 0u) << job.report.Text();
  return job.pages.empty() ? Bitmap() : job.pages[0];
}

// A pattern that shows any shift or flip: diagonal lines and a solid corner.
Bitmap Pattern(int width, int height) {
  Bitmap p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((x + 2 * y) % 7 == 0 || (x < 5 && y < 3)) p.set(x, y);
  return p;
}

bool LandsExactly(const Bitmap& page, const Bitmap& picture, int left, int top) {
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const bool inside =
          x >= left && y >= top && x < left + picture.width() && y < top + picture.height();
      const uint8_t expected = inside ? picture.at(x - left, y - top) : 0;
      if (page.at(x, y) != expected) {
        ADD_FAILURE() << "dot (" << x << "," << y << ") is " << int(page.at(x, y)) << ", expected "
                      << int(expected);
        return false;
      }
    }
  return true;
}

TEST(vprinterCharacters, EmphasisBurnsOneMoreDotToTheRight) {
  const Bitmap plain = PageOf(EscPosBuilder().Line("H").str());
  const Bitmap bold = PageOf(EscPosBuilder().Emphasized(true).Line("H").str());
  const auto p = InkBoxOf(plain), b = InkBoxOf(bold);
  EXPECT_EQ(b.left, p.left);
  EXPECT_EQ(b.right, p.right + 1);
  EXPECT_EQ(b.height(), p.height());
  EXPECT_GT(bold.InkIn(0, 0, 576, 30), plain.InkIn(0, 0, 576, 30));
}

TEST(vprinterCharacters, MagnificationMultipliesWidthAndHeight) {
  const auto base = InkBoxOf(PageOf(EscPosBuilder().Line("HHHH").str()));
  ASSERT_FALSE(base.empty());
  struct Case {
    int w, h;
  } cases[] = {{2, 1}, {1, 2}, {3, 3}, {2, 8}, {8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const auto big = InkBoxOf(PageOf(EscPosBuilder().Size(c.w, c.h).Line("HHHH").str()));
    EXPECT_EQ(big.width(), base.width() * c.w);
    EXPECT_EQ(big.height(), base.height() * c.h);
  }
  // ESC ! double width and height give the same as GS ! 2×2.
  const auto esc_bang =
      InkBoxOf(PageOf(EscPosBuilder().Bytes({0x1B, '!', 0x30}).Line("HHHH").str()));
  EXPECT_EQ(esc_bang.width(), base.width() * 2);
  EXPECT_EQ(esc_bang.height(), base.height() * 2);
}

TEST(vprinterCharacters, FontCellsSetTheCharacterPitch) {
  // Two marks 10 characters apart: their distance is 10 cells of the font.
  struct Case {
    int font, cell;
  } cases[] = {{0, 12}, {1, 9}};
  for (const auto& c : cases) {
    const Bitmap page = PageOf(EscPosBuilder().Font(c.font).Line("|         |").str());
    const auto first = InkBoxOf(page, 0, 0, c.cell),
               last = InkBoxOf(page, 10 * c.cell, 0, 11 * c.cell);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(last.left - first.left, 10 * c.cell) << "font " << c.font;
    EXPECT_LE(InkBoxOf(page).bottom, c.font ? 17 : 24);
  }
}

TEST(vprinterCharacters, UnderlineIsOneOrTwoDotsUnderTheWholeCells) {
  for (int dots : {1, 2}) {
    const Bitmap page =
        PageOf(EscPosBuilder().Underline(dots).Line("    ").str());  // spaces: only the line
    const auto box = InkBoxOf(page);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 4 * 12 - 1);
    EXPECT_EQ(box.height(), dots);
    EXPECT_EQ(box.bottom, 23);
  }
}

TEST(vprinterCharacters, ReverseModePrintsWhiteOnBlack) {
  const Bitmap page = PageOf(EscPosBuilder().Reverse(true).Line("I").str());
  EXPECT_GT(page.InkIn(0, 0, 12, 24), 12 * 24 / 2);
  EXPECT_LT(page.InkIn(0, 0, 12, 24), 12 * 24);
}

TEST(vprinterLayout, AlignmentPlacesTheLine) {
  // Four font A cells are 48 dots: left at 0, centred at 264, right at 528.
  struct Case {
    int align, left, right;
  } cases[] = {{0, 0, 48}, {1, 264, 312}, {2, 528, 576}};
  for (const auto& c : cases) {
    const auto box = InkBoxOf(PageOf(EscPosBuilder().Align(c.align).Line("HHHH").str()));
    EXPECT_GE(box.left, c.left) << "align " << c.align;
    EXPECT_LT(box.right, c.right) << "align " << c.align;
    EXPECT_LE(box.left - c.left, 3);
  }
  PrinterOptions narrow;
  narrow.paper_mm = 58;
  const auto centred = InkBoxOf(PageOf(EscPosBuilder().Align(1).Line("HHHH").str(), narrow));
  EXPECT_NEAR((centred.left + centred.right) / 2.0, 384 / 2.0, 2.0);
}

TEST(vprinterLayout, LineSpacingAndFeedsMoveThePaper) {
  struct Case {
    std::string between;
    int pitch;
  } cases[] = {
      {"\n", 30},                                   // default spacing
      {std::string("\x1B\x33\x50", 3) + "\n", 80},  // ESC 3 80
      {std::string("\x1BJ\x64", 3), 100},           // ESC J 100: print and feed 100 dots
      {std::string("\x1B"
                   "d\x03",
                   3),
       90},  // ESC d 3: three lines of 30
      {"\n" + std::string("\x1B\x33\x10", 3),
       30},  // spacing set after the line changes nothing before
  };
  for (const auto& c : cases) {
    const Bitmap page = PageOf("H" + c.between + "H\n");
    const auto runs = test::InkedRowRuns(page);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1] - runs[0], c.pitch) << testing::PrintToString(c.between);
  }
  // A line taller than the spacing moves the paper by its own height.
  const auto runs = test::InkedRowRuns(
      PageOf(EscPosBuilder().Size(1, 3).Text("H").Size(1, 1).Line("").Line("H").str()));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GE(runs[1], 72);  // the second line starts below the 72-dot cell of the first
}

TEST(vprinterLayout, LongLinesWrapAtThePaperEdge) {
  const Bitmap page = PageOf(std::string(60, 'H') + "\n");  // 48 fit on a line of font A
  const auto runs = test::InkedRowRuns(page);
  ASSERT_EQ(runs.size(), 2u);
  // The 12 characters left over start the second line: its last H is the twelfth cell.
  EXPECT_EQ(InkBoxOf(page, 0, runs[1]).right, 11 * 12 + InkBoxOf(PageOf("H\n")).right);
}

TEST(vprinterImages, RasterImageLandsDotForDot) {
  const Bitmap picture = Pattern(37, 21);  // not a whole number of bytes wide
  EXPECT_TRUE(LandsExactly(PageOf(EscPosBuilder().Raster(picture).str()), picture, 0, 0));
  EXPECT_TRUE(
      LandsExactly(PageOf(EscPosBuilder().Raster(picture, 3).str()), picture.Scaled(2, 2), 0, 0));
  // Centred: the 40-dot-wide image (37 plus padding) sits at (576 - 40) / 2.
  EXPECT_TRUE(
      LandsExactly(PageOf(EscPosBuilder().Align(1).Raster(picture).str()), picture, 268, 0));
}

TEST(vprinterImages, GraphicsStoredAndPrintedLandDotForDot) {
  const Bitmap picture = Pattern(45, 30);
  const int row_bytes = 6, data = row_bytes * 30, length = 10 + data;
  EscPosBuilder b;
  b.Bytes({0x1D, '(', 'L', length & 0xFF, length >> 8, 48, 112, 48, 1, 1, 49, 45, 0, 30, 0});
  for (int y = 0; y < 30; ++y)
    for (int k = 0; k < row_bytes; ++k) {
      int bits = 0;
      for (int i = 0; i < 8; ++i)
        if (k * 8 + i < 45 && picture.at(k * 8 + i, y)) bits |= 0x80 >> i;
      b.Bytes({bits});
    }
  b.Bytes({0x1D, '(', 'L', 2, 0, 48, 50});
  EXPECT_TRUE(LandsExactly(PageOf(b.str()), picture, 0, 0));
}

TEST(vprinterImages, TallRasterImageIsContinuousAcrossBands) {
  const Bitmap picture = Pattern(576, 300);
  EXPECT_TRUE(LandsExactly(PageOf(EscPosBuilder().Raster(picture).str()), picture, 0, 0));
}

// A raster image taller than 4096 dots (half a metre) is refused with a note and its data skipped,
// so what follows prints; at the bound it prints.
TEST(vprinterImages, RasterImageTallerThanAReceiptIsSkippedWithANote) {
  const struct {
    int mode, rows;
    bool prints;
  } cases[] = {
      {0, 4096, true}, {0, 4097, false}, {2, 2048, true}, {2, 2049, false}, {0, 65535, false}};
  for (const auto& c : cases) {
    std::string bytes =
        EscPosBuilder().Bytes({0x1D, 'v', '0', c.mode, 1, 0, c.rows & 0xFF, c.rows >> 8}).str();
    bytes += std::string(size_t(c.rows), '\x80') + "after\n";
    RenderedJob job = RenderBytes(bytes);
    ASSERT_EQ(job.pages.size(), 1u);
    const Bitmap& page = job.pages[0];
    EXPECT_EQ(page.height() > 4096, c.prints) << c.rows;
    EXPECT_EQ(job.report.Count(), c.prints ? 0u : 1u) << c.rows << ": " << job.report.Text();
    if (!c.prints) {
      EXPECT_NE(job.report.Text().find("dots; image skipped"), std::string::npos)
          << job.report.Text();
    }
    EXPECT_FALSE(InkBoxOf(page, 0, page.height() - 30).empty())
        << "the text after the image prints";
  }
}

TEST(vprinterImages, ColumnImageOf24DotsLandsDotForDot) {
  const Bitmap picture = Pattern(30, 24);
  EscPosBuilder b;
  b.Bytes({0x1B, '*', 33, 30, 0});
  for (int x = 0; x < 30; ++x)
    for (int k = 0; k < 3; ++k) {
      int bits = 0;
      for (int i = 0; i < 8; ++i)
        if (picture.at(x, k * 8 + i)) bits |= 0x80 >> i;
      b.Bytes({bits});
    }
  b.Line("");
  EXPECT_TRUE(LandsExactly(PageOf(b.str()), picture, 0, 0));
}

TEST(vprinterImages, StoredLogoComesFromTheLogoFileOrIsAFramedPlaceholder) {
  test::TempDir dir;
  const Bitmap logo = Pattern(64, 16);
  std::string error;
  ASSERT_TRUE(WritePng(logo, dir / "logo.png", error)) << error;
  PrinterOptions options;
  options.logo_path = dir / "logo.png";
  EXPECT_TRUE(
      LandsExactly(PageOf(EscPosBuilder().Bytes({0x1C, 'p', 1, 0}).str(), options), logo, 0, 0));

  options.logo_path = dir / "missing.png";
  RenderedJob job = RenderBytes(EscPosBuilder().Bytes({0x1C, 'p', 1, 0}).str(), options);
  ASSERT_EQ(job.pages.size(), 1u);
  const auto frame = InkBoxOf(job.pages[0]);
  EXPECT_EQ(frame.width(), 320);
  EXPECT_EQ(frame.height(), 96);
  ASSERT_EQ(job.report.Count(), 1u);
  EXPECT_NE(job.report.notes()[0].find("missing.png"), std::string::npos);
}

TEST(vprinterPageMode, PrintDirectionTurnsThePage) {
  // Area 576 × 240; text at the start of the page. Where the ink lands tells the direction.
  struct Case {
    int direction;
    bool tall;
    bool right;
    bool bottom;
  } cases[] = {{0, false, false, false},
               {1, true, false, true},
               {2, false, true, true},
               {3, true, true, false}};
  for (const auto& c : cases) {
    EscPosBuilder b;
    b.Bytes(
        {0x1B, 'L', 0x1B, 'W', 0, 0, 0, 0, 576 & 0xFF, 576 >> 8, 240, 0, 0x1B, 'T', c.direction});
    b.Line("HHHHHHHH").Bytes({0x0C});
    RenderedJob job = RenderBytes(b.str());
    ASSERT_EQ(job.pages.size(), 1u);
    const Bitmap& page = job.pages[0];
    const auto box = InkBoxOf(page);
    SCOPED_TRACE(c.direction);
    EXPECT_EQ(box.height() > box.width(), c.tall);
    EXPECT_EQ(box.left > 576 / 2, c.right);
    EXPECT_EQ(box.top > 240 / 2, c.bottom);
  }
}

TEST(vprinterPageMode, OnePageHoldsTextInSeveralDirections) {
  EscPosBuilder b;
  b.Bytes({0x1B, 'L', 0x1B, 'W', 0, 0, 0, 0, 576 & 0xFF, 576 >> 8, 240, 0});
  b.Line("UPRIGHT").Bytes({0x1B, 'T', 3}).Line("TURNED").Bytes({0x0C});
  RenderedJob job = RenderBytes(b.str());
  ASSERT_EQ(job.pages.size(), 1u);
  const auto upright = InkBoxOf(job.pages[0], 0, 0, 288, 240),
             turned = InkBoxOf(job.pages[0], 288, 0, 576, 240);
  EXPECT_GT(upright.width(), upright.height());
  EXPECT_GT(turned.height(), turned.width());
}

TEST(vprinterPageMode, AbsolutePositionsPlaceTextInTheArea) {
  EscPosBuilder b;
  b.Bytes({0x1B, 'L', 0x1B, 'W', 100, 0, 0, 0, 200, 0, 200, 0});
  b.Bytes({0x1D, '$', 150, 0, 0x1B, '$', 40, 0}).Text("H").Bytes({0x1B, 0x0C});
  RenderedJob job = RenderBytes(b.str());
  ASSERT_EQ(job.pages.size(), 1u);
  const auto box = InkBoxOf(job.pages[0]);
  EXPECT_GE(box.left, 140);  // area at x 100, then 40 in
  EXPECT_LE(box.left, 144);
  EXPECT_LE(box.bottom, 150);  // standing on y 150
  EXPECT_GE(box.bottom, 140);
}

TEST(vprinterPageMode, EachPageStartsBlank) {
  // ESC FF prints the page and stays in page mode. The second page is turned half round, so its text
  // stands at the bottom right of the area; ink anywhere else on it would be the first page's.
  EscPosBuilder b;
  b.Bytes({0x1B, 'L', 0x1B, 'W', 0, 0, 0, 0, 576 & 0xFF, 576 >> 8, 240, 0});
  b.Line("HHHHHHHH").Bytes({0x1B, 0x0C, 0x1B, 'T', 2}).Line("HHHHHHHH").Bytes({0x0C});
  RenderedJob job = RenderBytes(b.str());
  ASSERT_EQ(job.pages.size(), 1u);
  const auto runs = test::InkedRowRuns(job.pages[0]);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GT(InkBoxOf(job.pages[0], 0, runs[1]).left, 576 / 2);
}

TEST(vprinterRotation, UpsideDownModeTurnsTheLineItStarted) {
  // Switched off before the line ends, it still holds for the line it was on at the start.
  const Bitmap page = PageOf(EscPosBuilder()
                                 .Bytes({0x1B, '{', 1})
                                 .Text("L")
                                 .Bytes({0x1B, '{', 0})
                                 .Line("")
                                 .Line("L")
                                 .str());
  const auto runs = test::InkedRowRuns(page);
  ASSERT_EQ(runs.size(), 2u);
  const auto turned = InkBoxOf(page, 0, 0, 576, runs[1]), upright = InkBoxOf(page, 0, runs[1]);
  EXPECT_GT(turned.left, 576 - 12);
  EXPECT_LT(upright.right, 12);
  // An L turned half round has its foot at the top.
  EXPECT_GT(page.InkIn(turned.left, turned.top, turned.right + 1, turned.top + 2), 4);
  EXPECT_GT(page.InkIn(upright.left, upright.bottom - 1, upright.right + 1, upright.bottom + 1), 4);
}

TEST(vprinterRotation, NinetyDegreeModeTurnsEachCharacter) {
  const auto upright = InkBoxOf(PageOf(EscPosBuilder().Line("I").str()));
  const auto turned = InkBoxOf(PageOf(EscPosBuilder().Bytes({0x1B, 'V', 1}).Line("I").str()));
  EXPECT_GT(upright.height(), upright.width());
  EXPECT_GT(turned.width(), turned.height());
}

TEST(vprinterChinese, GbkPairsPrintAsDoubleWidthCharacters) {
  const std::string gbk = "\xBB\xB6\xD3\xAD";  // 欢迎
  const Bitmap page = PageOf(EscPosBuilder().Chinese(true).Text(gbk).Chinese(false).Line("").str());
  const auto first = InkBoxOf(page, 0, 0, 24), second = InkBoxOf(page, 24, 0, 48);
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  EXPECT_GT(first.width(), 14);  // a full-width character, not a Latin one
  EXPECT_TRUE(InkBoxOf(page, 48, 0).empty());
  // The same bytes outside double-byte mode are four single-byte characters.
  RenderedJob latin = RenderBytes(gbk + "\n");
  EXPECT_FALSE(InkBoxOf(latin.pages[0], 36, 0, 48).empty());
  // --gbk starts in double-byte mode.
  PrinterOptions options;
  options.double_byte = true;
  EXPECT_TRUE(InkBoxOf(PageOf(gbk + "\n", options), 48, 0).empty());
}

TEST(vprinterCuts, EachCutEndsAPage) {
  RenderedJob job =
      RenderBytes(EscPosBuilder().Line("one").Cut(false).Line("two").Cut(true).Line("three").str());
  ASSERT_EQ(job.pages.size(), 3u);
  EXPECT_EQ(job.cuts, (std::vector<CutKind>{CutKind::Full, CutKind::Partial}));
  for (const auto& page : job.pages) EXPECT_FALSE(InkBoxOf(page).empty());
  // GS V 66 n feeds n dots first.
  RenderedJob fed = RenderBytes(EscPosBuilder().Line("x").Bytes({0x1D, 'V', 66, 50}).str());
  EXPECT_EQ(fed.pages[0].height(), 30 + 50);
}

TEST(vprinterBrokenStreams, UnknownCommandsAreNotedAndSkipped) {
  RenderedJob job =
      RenderBytes(std::string("AB\x1B\x7F"
                              "CD\x1D\x01\n\x07",
                              10));
  ASSERT_EQ(job.report.Count(), 3u) << job.report.Text();
  EXPECT_EQ(job.report.notes()[0], "byte 2: unknown command ESC 0x7F skipped");
  EXPECT_EQ(job.report.notes()[1], "byte 6: unknown command GS 0x01 skipped");
  EXPECT_EQ(job.report.notes()[2], "byte 9: control byte 0x07 skipped");
  EXPECT_EQ(InkBoxOf(job.pages[0]).right / 12, 3);  // "ABCD" printed
}

TEST(vprinterBrokenStreams, GbkNotesNameTheFirstByteOfThePair) {
  struct Case {
    std::string bytes, note;
  } cases[] = {
      {std::string("\x1C&\x81\x30"
                   "A\n",
                   6),
       "byte 2: bytes 0x81 0x30 are not a GBK character"},
      {std::string("\x1C&"
                   "AB\xB0\n",
                   6),
       "byte 4: GBK character cut short by 0x0A"},
      {std::string("\x1C&\xB0\xA1\xB0", 5), "byte 4: job ends inside a GBK character"},
  };
  for (const auto& c : cases) {
    RenderedJob job = RenderBytes(c.bytes);
    ASSERT_EQ(job.report.Count(), 1u) << job.report.Text();
    EXPECT_EQ(job.report.notes()[0], c.note);
  }
}

TEST(vprinterBrokenStreams, TruncatedAndOversizedCommandsNeverCrash) {
  const std::string sample = SampleReceipt();
  // Cut-off points from inside the logo raster to the end: what arrived prints.
  for (size_t n = sample.size() - 1500; n < sample.size(); n += 3) {
    RenderedJob job = RenderBytes(sample.substr(0, n));
    EXPECT_FALSE(job.pages.empty());
  }
  const std::string oversized[] = {
      std::string("\x1Dv0\x00\xFF\xFF\xFF\xFF\x01\x02", 10),  // a huge raster image, 2 bytes of it
      std::string("\x1B*\x21\xFF\xFF\x01", 6),                // a huge column image
      std::string("\x1D(k\xFF\xFF", 5),                       // a long 2D symbol, cut short
      std::string("\x1BL\x1BW\x00\x00\x00\x00\xFF\xFF\xFF\xFF"
                  "x\x0C",
                  14),  // a page area far too big
      std::string("\x1D!\xFF\x1Dw\x00\x1Dh\x00"
                  "x\n",
                  11),                       // sizes out of range
      std::string("\x1Dk\x49\x05{Q123", 9),  // Code 128 with a bad prefix
      std::string("\x1Dk\x04"
                  "ABC",
                  6),               // function A barcode without NUL
      std::string("\x1C&\xB0", 3),  // half a GBK character
  };
  for (const auto& bytes : oversized) {
    RenderedJob job = RenderBytes(bytes);
    EXPECT_GT(job.report.Count(), 0u) << testing::PrintToString(bytes);
  }
  std::mt19937 random(6);
  for (int i = 0; i < 200; ++i) {
    std::string junk(2000, '\0');
    for (char& c : junk) c = char(random() % 4 == 0 ? 0x1B + random() % 3 : random());
    RenderBytes(junk);
  }
}

TEST(vprinterRenderFile, WritesThePngAndNothingElse) {
  test::TempDir dir;
  test::WriteFile(dir / "job.bin", EscPosBuilder().Line("hello").Cut().Line("after").str());
  RenderReport report;
  std::string error;
  ASSERT_TRUE(RenderFile(dir / "job.bin", dir / "out.png", PrinterOptions{}, report, error))
      << error;
  auto png = ReadPng(dir / "out.png", error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(png->width(), 576);
  EXPECT_EQ(test::InkedRowRuns(*png).size(), 3u);  // hello, the cut line, after
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  EXPECT_FALSE(RenderFile(dir / "absent.bin", dir / "x.png", PrinterOptions{}, report, error));
  EXPECT_NE(error.find("absent.bin"), std::string::npos);
  EXPECT_FALSE(
      RenderFile(dir / "job.bin", dir / "no/such/dir/x.png", PrinterOptions{}, report, error));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
}  // namespace vprinter
