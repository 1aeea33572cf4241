// SPDX-License-Identifier: Apache-2.0
// The bytes the receipt composer makes of UnifiedPOS data: escape sequences, line ends, feeds and
// cuts, GBK text, barcodes, bitmaps and rotated pages. Each case names the ESC/POS it must give.
#include "opos/escpos/receipt_composer.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace opos::escpos {
namespace {

// Bytes written as numbers and texts: B({ESC, 'a', 1}) + "text".
constexpr int ESC = 0x1B, GS = 0x1D, FS = 0x1C, FF = 0x0C;
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
const std::string kPlain = B({ESC, 'E', 0, ESC, '-', 0, GS, '!', 0, GS, 'B', 0});  // |N

// Map units of 0.01 mm to dots at 203 dpi, as MapMode metric converts them.
int Metric(long units) { return static_cast<int>((units * 203 + 1270) / 2540); }

class Composer : public ::testing::Test {
 protected:
  explicit Composer(PrinterLayout layout = {}) : composer_(layout) {}
  // The bytes of one PrintNormal, which must succeed.
  std::string Print(const std::string& data) {
    std::string error;
    const Status s = composer_.PrintNormal(data, Metric, error);
    EXPECT_TRUE(s.ok()) << error;
    return composer_.TakeOutput();
  }
  ReceiptComposer composer_;
};

TEST_F(Composer, EscapeSequencesBecomeEscPos) {
  const struct {
    const char* name;
    std::string data;
    std::string bytes;
  } cases[] = {
      {"centred double width; size set back at the line end", "\x1b|cA\x1b|2CQ-Line Printer\n",
       B({GS, '!', 0x10, ESC, 'a', 1}) + "Q-Line Printer\n" + B({GS, '!', 0})},
      {"feed 5 mm in metric units", "\x1b|500uF", B({ESC, 'J', 40})},
      {"right-aligned line", "\x1b|rAThe Leader\n", B({ESC, 'a', 2}) + "The Leader\n"},
      {"height and width scales", "\x1b|2vCH\n\x1b|2hCW\n\x1b|3hC\x1b|4vCX\n",
       B({GS, '!', 0x01}) + "H\n" + B({GS, '!', 0, GS, '!', 0x10}) + "W\n" +
           B({GS, '!', 0, GS, '!', 0x20, GS, '!', 0x23}) + "X\n" + B({GS, '!', 0})},
      {"double height, double both", "\x1b|3CA\x1b|4CB\x1b|1CC\n",
       B({GS, '!', 0x01}) + "A" + B({GS, '!', 0x11}) + "B" + B({GS, '!', 0x00}) + "C\n"},
      {"normal always resets", "\x1b|NMarch 01\n", kPlain + "March 01\n"},
      {"bold and underline end with the line", "\x1b|bC\x1b|uCTotal\nPay\n",
       B({ESC, 'E', 1, ESC, '-', 1}) + "Total\n" + B({ESC, 'E', 0, ESC, '-', 0}) + "Pay\n"},
      {"underline 2 dots thick, then off", "\x1b|2uCa\x1b|!uCb\n",
       B({ESC, '-', 2}) + "a" + B({ESC, '-', 0}) + "b\n"},
      {"reverse video", "\x1b|rvCr\n", B({GS, 'B', 1}) + "r\n" + B({GS, 'B', 0})},
      {"alignment after text on the line is ignored", "ab\x1b|cAcd\n", "abcd\n"},
      {"GBK characters in double-byte mode", "\xd6\xd0\xce\xc4ok\n",
       B({FS, '&'}) + "\xd6\xd0\xce\xc4" + B({FS, '.'}) + "ok\n"},
      {"feed lines", "\x1b|3lF", B({ESC, 'd', 3})},
      {"feed more lines than one command holds", "\x1b|300lF", B({ESC, 'd', 255, ESC, 'd', 45})},
      {"a feed prints the open line and ends it", "\x1b|bCsign\x1b|2lF",
       B({ESC, 'E', 1}) + "sign" + B({ESC, 'd', 2, ESC, 'E', 0})},
      {"full and partial cuts", "\x1b|P\x1b|50P\x1b|0P", B({GS, 'V', 0, GS, 'V', 1})},
      {"feed to the cutter and cut", "\x1b|fP\x1b|75fP", B({GS, 'V', 65, 0, GS, 'V', 66, 0})},
      {"a cut ends the open line first", "x\x1b|P", "x\n" + B({GS, 'V', 0})},
      {"typeface 2 is font B and stays", "\x1b|2fTa\nb\n", B({ESC, 'M', 1}) + "a\nb\n"},
      {"embedded data passes unchanged", "\x1b|3E\x1b|Nz", "\x1b|Nz"},
      {"features a thermal printer lacks print nothing", "\x1b|iC\x1b|rC\x1b|tL\x1b|sLi\n", "i\n"},
      {"the application's own ESC/POS passes with its parameters", "\x1b!\x88\xb0\xa1\n",
       B({ESC, '!', 0x88}) + B({FS, '&'}) + "\xb0\xa1" + B({FS, '.'}) + "\n"},
      {"CR LF and a lone CR end lines", "a\r\nb\rc\n", "a\nb\nc\n"},
      {"a bar that starts no sequence is dropped", "\x1b|12", "12"},
  };
  for (const auto& c : cases) {
    ReceiptComposer composer{PrinterLayout{}};
    std::string error;
    ASSERT_TRUE(composer.PrintNormal(c.data, Metric, error).ok()) << c.name << ": " << error;
    EXPECT_EQ(composer.TakeOutput(), c.bytes) << c.name;
  }
}

TEST_F(Composer, AlignmentIsSentOnlyWhenItChanges) {
  EXPECT_EQ(Print("\x1b|cAa\n\x1b|cAb\nc\n"),
            B({ESC, 'a', 1}) + "a\nb\n" + B({ESC, 'a', 0}) + "c\n");
}

TEST_F(Composer, MalformedDataAndUnknownBitmapsPrintNothing) {
  std::string error;
  EXPECT_EQ(composer_.PrintNormal("ok\x1b|9Eab", Metric, error).code, OPOS_E_ILLEGAL);
  EXPECT_NE(error.find("embedded data"), std::string::npos);
  EXPECT_EQ(composer_.PrintNormal("ok\n\x1b|4B", Metric, error).code, OPOS_E_ILLEGAL);
  EXPECT_EQ(error, "bitmap 4 was not set");
  EXPECT_EQ(composer_.TakeOutput(), "");
}

// A feed of metres of paper (found by fuzzing: a turned page took minutes to hold its rows) is refused
// whole, straight or turned; feeds up to the bound print (a turned page has its own, shorter bound).
TEST_F(Composer, FeedsLongerThanTwoMetresAreRefused) {
  const struct {
    std::string data;
    bool refused;
  } cases[] = {
      {"x\x1b|500lF", false},      {"x\x1b|501lF", true},    {"x\x1b|501rF", true},
      {"x\x1b|204800uF", false},   {"x\x1b|205100uF", true}, {"x\x1b|502202200uF", true},
      {"x\x1b|999999999lF", true},
  };
  for (const bool turned : {false, true}) {
    ReceiptComposer composer{PrinterLayout{}};
    std::string error;
    if (turned) {
      ASSERT_TRUE(composer.RotatePrint(0x0103, error).ok()) << error;
    }
    for (const auto& c : cases) {
      if (turned && !c.refused) continue;
      const Status s = composer.PrintNormal(c.data, Metric, error);
      EXPECT_EQ(s.code, c.refused ? OPOS_E_ILLEGAL : OPOS_SUCCESS) << c.data << ": " << error;
      if (c.refused) {
        EXPECT_NE(error.find("a feed of"), std::string::npos) << error;
      }
    }
  }
}

TEST(ComposerWithoutCutter, CutsAreRefusedOrDropped) {
  PrinterLayout layout;
  layout.cutter = false;
  ReceiptComposer composer(layout);
  std::string error;
  ASSERT_TRUE(composer.PrintNormal("\x1b|P\x1b|fPx\n", Metric, error).ok());
  EXPECT_EQ(composer.TakeOutput(), "x\n");
  EXPECT_EQ(composer.CutPaper(100, error).code, OPOS_E_ILLEGAL);
}

TEST_F(Composer, CutPaperTakesAPercentage) {
  std::string error;
  EXPECT_TRUE(composer_.CutPaper(50, error).ok());
  EXPECT_TRUE(composer_.CutPaper(100, error).ok());
  EXPECT_EQ(composer_.TakeOutput(), B({GS, 'V', 1, GS, 'V', 0}));
  EXPECT_EQ(composer_.CutPaper(0, error).code, OPOS_E_ILLEGAL);
  EXPECT_EQ(composer_.CutPaper(101, error).code, OPOS_E_ILLEGAL);
}

TEST_F(Composer, InitialisationSetsSpacingAndFont) {
  EXPECT_EQ(composer_.InitCommands(), B({ESC, '@', ESC, '3', 30}));
  composer_.SetFont(1);
  composer_.SetLineSpacing(24);
  EXPECT_EQ(composer_.TakeOutput(), B({ESC, 'M', 1, ESC, '3', 24}));
  EXPECT_EQ(composer_.InitCommands(), B({ESC, '@', ESC, '3', 24, ESC, 'M', 1}));
}

TEST_F(Composer, BarcodesAreAlignedOnLinesOfTheirOwn) {
  BarcodeRequest upc{PTR_BCS_UPCA, "01234567890", 80, 576, PTR_BC_TEXT_BELOW};
  std::string error;
  ASSERT_TRUE(composer_.PrintBarCode(upc, kAlignCenter, error).ok()) << error;
  const std::string bars =
      B({GS, 'h', 80, GS, 'w', 6, GS, 'H', 2, GS, 'f', 0, GS, 'k', 65, 11}) + "01234567890";
  EXPECT_EQ(composer_.TakeOutput(), B({ESC, 'a', 1}) + bars);
  // A left offset in dots is a left margin for the barcode alone (at most what leaves it on the
  // paper); an open line ends first.
  Print("open");
  ASSERT_TRUE(composer_.PrintBarCode(upc, 4, error).ok()) << error;
  EXPECT_EQ(composer_.TakeOutput(), "\n" + B({GS, 'L', 4, 0}) + bars + B({GS, 'L', 0, 0}));
  ASSERT_TRUE(composer_.PrintBarCode(upc, 100, error).ok()) << error;
  EXPECT_EQ(composer_.TakeOutput(), B({GS, 'L', 6, 0}) + bars + B({GS, 'L', 0, 0}));
}

TEST_F(Composer, BitmapsPrintAsRasterBandsShiftedIntoPlace) {
  RasterImage image(10, 2);
  for (int x = 0; x < 10; ++x) image.set(x, x % 2);
  composer_.StoreBitmap(1, image, kAlignRight);
  const std::string bytes = Print("\x1b|1B");
  // Right-aligned on 576 dots: 566 white columns, then the picture; 72 bytes a row.
  ASSERT_EQ(bytes.size(), 8u + 2 * 72);
  EXPECT_EQ(bytes.substr(0, 8), B({GS, 'v', '0', 0, 72, 0, 2, 0}));
  EXPECT_EQ(bytes.substr(8 + 70, 2), B({0x02, 0xAA}));       // row 0: dots 566, 568, 570, 572, 574
  EXPECT_EQ(bytes.substr(8 + 72 + 70, 2), B({0x01, 0x55}));  // row 1: dots 567, 569, 571, 573, 575
}

TEST(RasterBands, TallPicturesAreSentInBandsOfAtMost4096Bytes) {
  RasterImage image(576, 130);  // 72 bytes a row: 56 rows a band
  const std::string bytes = RasterBands(image);
  ASSERT_EQ(bytes.size(), 3 * 8 + 130 * 72u);
  EXPECT_EQ(bytes.substr(0, 8), B({GS, 'v', '0', 0, 72, 0, 56, 0}));
  EXPECT_EQ(bytes.substr(8 + 56 * 72, 8), B({GS, 'v', '0', 0, 72, 0, 56, 0}));
  EXPECT_EQ(bytes.substr(16 + 112 * 72, 8), B({GS, 'v', '0', 0, 72, 0, 18, 0}));
}

// ---- rotated printing ----

std::string PageStart(int across, int along, int direction, int spacing = 30) {
  return B({ESC,       'L',           ESC,         'W',          0,          0,   0,
            0,         across & 0xFF, across >> 8, along & 0xFF, along >> 8, ESC, 'T',
            direction, ESC,           '3',         spacing,      ESC,        'M', 0}) +
         kPlain;
}
// After the pages: the line is left-aligned and the style stated again.
const std::string kAfterPages = B({ESC, 'a', 0}) + kPlain + B({ESC, 'M', 0});

TEST_F(Composer, TurnedLinesPrintAsPagesInTheirDirection) {
  const struct {
    Long rotation;
    int direction;
    int across, along;  // the page area in the paper's frame
  } cases[] = {
      {PTR_RP_LEFT90, 1, 60, 48},
      {PTR_RP_RIGHT90, 3, 60, 48},
      {PTR_RP_ROTATE180, 2, 576, 60},
  };
  for (const auto& c : cases) {
    ReceiptComposer composer{PrinterLayout{}};
    std::string error;
    ASSERT_TRUE(composer.RotatePrint(c.rotation, error).ok());
    ASSERT_TRUE(composer.PrintNormal("\x1b|cAAB\nABCD\n", Metric, error).ok());
    EXPECT_EQ(composer.TakeOutput(), "") << "nothing prints before the rotation ends";
    ASSERT_TRUE(composer.RotatePrint(PTR_RP_NORMAL, error).ok());
    // Centred in the page with ESC $ (ESC a does nothing in page mode).
    const int offset = c.direction == 2 ? (576 - 24) / 2 : (48 - 24) / 2;
    EXPECT_EQ(composer.TakeOutput(), PageStart(c.across, c.along, c.direction) +
                                         B({ESC, '$', offset & 0xFF, offset >> 8}) + "AB\nABCD\n" +
                                         B({FF}) + kAfterPages)
        << c.rotation;
  }
}

TEST_F(Composer, RowsBeyondThePaperWidthContinueOnPagesInReadingOrder) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += static_cast<char>('a' + i) + std::string("\n");
  for (Long rotation : {PTR_RP_LEFT90, PTR_RP_RIGHT90}) {
    ReceiptComposer composer{PrinterLayout{}};
    std::string error;
    ASSERT_TRUE(composer.RotatePrint(rotation, error).ok());
    ASSERT_TRUE(composer.PrintNormal(twenty, Metric, error).ok());
    ASSERT_TRUE(composer.RotatePrint(PTR_RP_NORMAL, error).ok());
    const std::string bytes = composer.TakeOutput();
    // 19 rows of 30 dots fill 570 of the 576 dots; the 20th row starts a page of its own.
    const std::string big = PageStart(570, 12, rotation == PTR_RP_LEFT90 ? 1 : 3);
    const std::string small = PageStart(30, 12, rotation == PTR_RP_LEFT90 ? 1 : 3);
    const std::size_t first_big = bytes.find(big), first_small = bytes.find(small);
    ASSERT_NE(first_big, std::string::npos);
    ASSERT_NE(first_small, std::string::npos);
    // Turned left, the paper reads from its end: the later page prints first.
    EXPECT_EQ(first_small < first_big, rotation == PTR_RP_LEFT90);
  }
}

TEST_F(Composer, WhatDoesNotFitATurnedPageIsRefusedWhole) {
  std::string error;
  ASSERT_TRUE(composer_.RotatePrint(PTR_RP_RIGHT90, error).ok());
  ASSERT_TRUE(composer_.PrintNormal("\x1b|bCkept\nhalf", Metric, error).ok());
  // 140 characters of 12 dots are longer than the 1600-dot page: the call goes, "half" stays open.
  EXPECT_EQ(composer_.PrintNormal(" x\n" + std::string(140, 'y') + "\n", Metric, error).code,
            OPOS_E_ILLEGAL);
  EXPECT_NE(error.find("1680 dots long"), std::string::npos) << error;
  BarcodeRequest upc{PTR_BCS_UPCA, "01234567890", 80, 576, PTR_BC_TEXT_BELOW};
  EXPECT_EQ(composer_.PrintBarCode(upc, kAlignLeft, error).code, OPOS_E_ILLEGAL)
      << "no PTR_RP_BARCODE";
  EXPECT_EQ(composer_.CutPaper(100, error).code, OPOS_E_ILLEGAL);
  EXPECT_EQ(composer_.RotatePrint(PTR_RP_LEFT90, error).code, OPOS_E_ILLEGAL) << "already turned";
  ASSERT_TRUE(composer_.RotatePrint(PTR_RP_NORMAL, error).ok());
  EXPECT_EQ(composer_.TakeOutput(), PageStart(60, 48, 3) + B({ESC, 'E', 1}) + "kept\n" +
                                        B({ESC, 'E', 0}) + "half\n" + B({FF}) + kAfterPages);
}

TEST_F(Composer, TurnedBarcodesAndBitmapsNeedTheirFlags) {
  std::string error;
  RasterImage image(8, 30);
  composer_.StoreBitmap(2, image, kAlignLeft);
  ASSERT_TRUE(composer_.RotatePrint(PTR_RP_LEFT90 | PTR_RP_BARCODE, error).ok());
  EXPECT_EQ(composer_.PrintNormal("\x1b|2B", Metric, error).code, OPOS_E_ILLEGAL)
      << "no PTR_RP_BITMAP";
  BarcodeRequest code39{PTR_BCS_Code39, "AB", 40, 100, PTR_BC_TEXT_NONE};
  ASSERT_TRUE(composer_.PrintBarCode(code39, kAlignLeft, error).ok()) << error;
  ASSERT_TRUE(composer_.RotatePrint(PTR_RP_NORMAL, error).ok());
  // Code 39 "AB": 4 characters with start and stop, 64 modules of 2 dots, 40 dots tall.
  // It is followed by a line feed: 40 dots and a line of 30 across.
  EXPECT_EQ(composer_.TakeOutput(),
            PageStart(70, 128, 1) +
                B({GS, 'h', 40, GS, 'w', 2, GS, 'H', 0, GS, 'f', 0, GS, 'k', 69, 2}) + "AB\n" +
                B({FF}) + kAfterPages);
  ASSERT_TRUE(composer_.RotatePrint(PTR_RP_RIGHT90 | PTR_RP_BITMAP, error).ok());
  ASSERT_TRUE(composer_.PrintNormal("\x1b|2B", Metric, error).ok());
  ASSERT_TRUE(composer_.RotatePrint(PTR_RP_NORMAL, error).ok());
  // A bitmap in a page prints as ESC * strips of 24 dots: 30 rows make two.
  const std::string bytes = composer_.TakeOutput();
  EXPECT_EQ(bytes.find(PageStart(48, 8, 3) + B({ESC, '3', 24, ESC, '*', 33, 8, 0})), 0u);
}

}  // namespace
}  // namespace opos::escpos
