// SPDX-License-Identifier: Apache-2.0
// Pictures and PDFs made into receipts, read back by the virtual printer: the paper's width, scaling,
// bands, cuts, the page's options, CUPS pages, and the refusal of bad data within bounded memory. This
// program makes no Qt application object: the print service has none.
#include "printd/picture/picture.h"

#include <QCoreApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "printd/picture/test_pictures.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/test_support.h"

namespace printd {
namespace {

using Json = nlohmann::ordered_json;
using tillkit::print::PaperCut;
using vprinter::Bitmap;

// Drawn as a QR code into test files and expected back from ReadSymbol, which shows that its
// modules survived scaling and dithering.
const std::string kQrText = "https://till.example/r/000042";

// Prints on the roll that goes with the dot width: 384 dots means 58 mm paper, any other width 80
// mm.
vprinter::RenderedJob PrintBytes(const std::string& bytes, int paper_dots) {
  vprinter::PrinterOptions printer;
  printer.paper_mm = paper_dots == 384 ? 58 : 80;
  return vprinter::RenderBytes(bytes, printer);
}

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. After a failure
// the test goes on with an empty string, and the message tells why.
std::string EscPos(const std::string& file, PictureKind kind, const PictureOptions& options) {
  std::string out, error;
  EXPECT_TRUE(PictureToEscPos(file, kind, options, out, error)) << error;
  return out;
}

// Leaves the other fields at their defaults, which the expected heights below rely on: 203 dpi, a
// document, a partial cut and 96 dots fed before it.
PictureOptions Paper(int dots) {
  PictureOptions options;
  options.paper_dots = dots;
  return options;
}

// The GS v 0 bands of a byte stream: (row bytes, rows) of each.
std::vector<std::pair<int, int>> Bands(const std::string& bytes) {
  std::vector<std::pair<int, int>> bands;
  // Each match is a header of 8 bytes: GS v 0, a mode byte, then the row bytes and the rows, both
  // with the low byte first.
  for (std::size_t i = 0; (i = bytes.find("\x1dv0", i)) != std::string::npos;) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const int x = b(4) | b(5) << 8, y = b(6) | b(7) << 8;
    bands.emplace_back(x, y);
    // Jumps over the raster data, so that dots which happen to spell GS v 0 are not counted as a
    // band. A band of 72 x 56 moves on by 8 + 4032 bytes.
    i += 8 + static_cast<std::size_t>(x) * y;
  }
  return bands;
}

// InkBox names the last inked column and row, while InkIn takes ends that are not included, hence
// the + 1 on both.
double InkShare(const Bitmap& image, const vprinter::test::InkBox& box) {
  return double(image.InkIn(box.left, box.top, box.right + 1, box.bottom + 1)) /
         (box.width() * box.height());
}

// A white picture with a black frame `border` pixels thick around its edge: its ink box is the
// picture's printed box.
QImage Framed(int width, int height, int border = 6) {
  // Filled black first and then whitened inside, which leaves the frame. It touches all four
  // edges, so there is no blank tail for a document to drop and the expected heights are those of
  // the whole picture.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(0xFF000000);
  for (int y = border; y < height - border; ++y)
    for (int x = border; x < width - border; ++x) image.setPixel(x, y, 0xFFFFFFFF);
  return image;
}

// An 80 x 200 mm PDF receipt: a line of text and a QR code, 4 points a module.
std::string PdfReceipt() {
  // PDF lengths are points of 1/72 inch: 80 / 25.4 * 72 = 226.77 and 200 / 25.4 * 72 = 566.93.
  const double w = 226.77, h = 566.93;
  return test::MakePdf(
      {{w, h, test::TextOps("CORNER COFFEE", 40, 40, 16, h) + test::QrOps(kQrText, 40, 80, 4, h),
        0}});
}

// Prints a picture and a PDF on both paper widths and checks the content three ways: the width of
// the raster bands, the place of the ink, and the QR code's text.
TEST(PictureReceipt, FillsThePaperWidthAndItsQrCodeReadsBack) {
  // A picture wider than any paper, with the QR code at (100, 100) of 800: scaled, not cut.
  const std::string png = test::FileOf(test::QrPicture(800, 1000, kQrText, 16, 100, 100), "png");
  struct Case {
    PictureKind kind;
    int paper;
  };
  for (const Case c : {Case{PictureKind::Image, 576}, Case{PictureKind::Image, 384},
                       Case{PictureKind::Pdf, 576}, Case{PictureKind::Pdf, 384}}) {
    SCOPED_TRACE((c.kind == PictureKind::Pdf ? "PDF on " : "PNG on ") + std::to_string(c.paper));
    const std::string bytes =
        EscPos(c.kind == PictureKind::Pdf ? PdfReceipt() : png, c.kind, Paper(c.paper));
    // Each band spans the whole paper at 8 dots a byte: 72 bytes for 576 dots, 48 for 384.
    for (const auto& [row_bytes, rows] : Bands(bytes)) EXPECT_EQ(row_bytes, c.paper / 8);
    const auto job = PrintBytes(bytes, c.paper);
    // The virtual printer must have nothing to report about the command stream, besides producing
    // the right dots.
    EXPECT_EQ(job.report.Count(), 0u) << job.report.Text();
    ASSERT_EQ(job.pages.size(), 1u);
    const Bitmap& page = job.pages[0];
    EXPECT_EQ(page.width(), c.paper);
    const auto ink = vprinter::test::InkBoxOf(page);
    if (c.kind == PictureKind::Image) {
      EXPECT_NEAR(ink.left, 100.0 * c.paper / 800, 2);  // the QR's place, scaled
      // 100 * 576 / 800 = 72 dots, or 48 on the narrow paper. That the top matches as well shows
      // that blank rows above the content are kept, unlike those below it.
      EXPECT_NEAR(ink.top, 100.0 * c.paper / 800, 2);
    } else {
      // 40 points of a page 226.77 wide land at about 102 dots of 576, or 68 of 384.
      EXPECT_NEAR(ink.left, 40 * c.paper / 226.77, 3);  // the text's left edge on the page
    }
    EXPECT_EQ(vprinter::test::ReadSymbol(page).text, kQrText);
  }
}

// Writes the same drawing in each format the reader accepts and prints it. The process must have
// no Qt application object, so a reader that depended on one would show up here.
TEST(PictureReceipt, EveryPictureFormatReadsWithoutAnApplicationObject) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);  // as in the print service
  const QImage picture = test::QrPicture(576, 700, kQrText, 12, 80, 80);
  for (const char* format : {"png", "jpeg", "gif", "bmp", "webp"}) {
    SCOPED_TRACE(format);
    const auto job =
        PrintBytes(EscPos(test::FileOf(picture, format), PictureKind::Image, Paper(576)), 576);
    ASSERT_EQ(job.pages.size(), 1u);
    // The picture is as wide as the paper, so no scaling moves its edges and the position can be
    // compared exactly, for the lossy formats too.
    EXPECT_EQ(vprinter::test::InkBoxOf(job.pages[0]).left, 80);  // at 576 dots a pixel is a dot
    EXPECT_EQ(vprinter::test::ReadSymbol(job.pages[0]).text, kQrText);
  }
}

// A picture of 3000 rows has to be split. The test checks that no band exceeds the encoder's
// limit, that no row is lost or sent twice, and that the printer joins the bands into one page.
TEST(PictureReceipt, TallPicturesGoInBandsThePrinterBufferHolds) {
  // Mid grey all over: every row has dots once dithered.
  QImage grey(576, 3000, QImage::Format_Grayscale8);
  grey.fill(128);
  const std::string bytes = EscPos(test::FileOf(grey, "png"), PictureKind::Image, Paper(576));
  const auto bands = Bands(bytes);
  int rows = 0;
  for (const auto& [row_bytes, band_rows] : bands) {
    EXPECT_LE(row_bytes * band_rows, tillkit::print::EscPosRasterEncoder::kBandBytes);
    rows += band_rows;
  }
  // The sum guards the joins between bands: a row dropped or repeated there would change it.
  EXPECT_EQ(rows, 3000);
  // Rounds 3000 / 56 up: 53 full bands hold 2968 rows and a 54th takes the remaining 32.
  EXPECT_EQ(bands.size(), (3000u + 55) / 56);  // 56 rows of 72 bytes fit in a band
  const auto job = PrintBytes(bytes, 576);
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].height(), 3000 + 96);  // then fed to the cutter
}

// Checks the cut after each printed page for the three settings, and that a PDF of several pages
// is cut once for each.
TEST(PictureReceipt, CutsAsTheOptionsSay) {
  const std::string png = test::FileOf(Framed(576, 200), "png");
  // 80 x 100 mm in points.
  const double w = 226.77, h = 283.46;
  const std::string three_pages = test::MakePdf({{w, h, test::TextOps("one", 20, 40, 20, h), 0},
                                                 {w, h, test::TextOps("two", 20, 40, 20, h), 0},
                                                 {w, h, test::TextOps("three", 20, 40, 20, h), 0}});
  struct Case {
    std::string name;
    // A reference to one of the strings above, so these must outlive the list of cases.
    const std::string& file;
    PictureKind kind;
    PaperCut cut;
    std::vector<vprinter::CutKind> cuts;
  };
  const std::vector<Case> cases = {
      {"partial", png, PictureKind::Image, PaperCut::Partial, {vprinter::CutKind::Partial}},
      {"full", png, PictureKind::Image, PaperCut::Full, {vprinter::CutKind::Full}},
      {"none", png, PictureKind::Image, PaperCut::None, {}},
      {"a cut after each PDF page",
       three_pages,
       PictureKind::Pdf,
       PaperCut::Partial,
       {vprinter::CutKind::Partial, vprinter::CutKind::Partial, vprinter::CutKind::Partial}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureOptions options = Paper(576);
    options.cut = c.cut;
    const std::string bytes = EscPos(c.file, c.kind, options);
    // A document begins by resetting the printer with ESC @, so that settings left by an earlier
    // job do not change it.
    EXPECT_EQ(bytes.substr(0, 2), "\x1b@");
    const auto job = PrintBytes(bytes, 576);
    EXPECT_EQ(job.cuts, c.cuts);
    // Uncut paper is still fed out past the cutter.
    if (c.cuts.empty()) {
      // The frame is as wide as the paper and reaches the last row, so all 200 rows count as
      // content; the default feed of 96 dots follows.
      EXPECT_EQ(job.pages.back().height(), 200 + 96);
    }
  }
}

TEST(PictureReceipt, RawPicturesPrintAmongThePageCommandsWithoutResetOrCut) {
  // A 200-dot logo between two lines of text, as a page sends {type: "raw", format: "image"}.
  PictureOptions options = Paper(576);
  std::string error;
  // scaleContent is given for a raw item, where it has to be ignored: were it honoured, the
  // 200-dot logo would be stretched to 576.
  ASSERT_TRUE(PictureOptionsFromJson(Json{{"scaleContent", true}}, Json(), false, options, error))
      << error;
  std::string logo;
  ASSERT_TRUE(PictureToEscPos(test::FileOf(Framed(200, 100), "png"), PictureKind::Image, options,
                              logo, error))
      << error;
  // ESC @ here would undo whatever the page had set before the picture, including the centring
  // used below.
  EXPECT_EQ(logo.find("\x1b@"), std::string::npos);  // the page's code page and modes stay
  EXPECT_EQ(logo.find("\x1dV"), std::string::npos);
  ASSERT_EQ(Bands(logo).size(), 1u);
  // 200 dots at 8 a byte make rows of 25 bytes. One band is enough for 100 rows.
  EXPECT_EQ(Bands(logo)[0], std::make_pair(25, 100));  // as wide as the logo, dot for dot

  // The literals are split on purpose. A hex escape takes every hex digit that follows, so "\x1b"
  // written together with "a", or "\x01" with "above", would swallow letters of the command or the
  // text.
  const auto job = PrintBytes(
      "\x1b@"
      "\x1b"
      "a\x01"
      "above\n" +
          logo + "below\n",
      576);
  EXPECT_TRUE(job.cuts.empty());
  ASSERT_EQ(job.pages.size(), 1u);
  // The logo counts as a single run of inked rows because the sides of its frame put ink in each
  // of its rows. The second run is therefore the logo, and its start gives the place to measure.
  const auto rows = vprinter::test::InkedRowRuns(job.pages[0]);
  ASSERT_GE(rows.size(), 3u);  // text, logo, text
  const auto logo_ink = vprinter::test::InkBoxOf(job.pages[0], 0, rows[1], 576, rows[1] + 100);
  EXPECT_EQ(logo_ink.width(), 200);
  // (576 - 200) / 2 = 188 dots on the left.
  EXPECT_EQ(logo_ink.left, 188);  // centred by the page's ESC a 1, which the picture left in force
}

// One set of page options with the picture it is applied to. Positions and sizes are in printer
// dots on 576-dot paper.
struct LayoutCase {
  std::string name;
  Json options;  // the call's options
  QImage picture;
  int left, top, width, height;  // the printed ink box
};

// Each case goes the whole way from the page's JSON through PictureOptionsFromJson and the encoder
// to the virtual printer, so unit conversion and layout are checked together.
TEST(PictureReceipt, HonoursTheLayoutOptions) {
  // Millimetres become dots as mm * 203 / 25.4. A 10 mm margin is 80 dots, which leaves 496, and
  // 100 * 496 / 288 = 172 rows. Half an inch all round is 102 dots a side: 576 - 204 = 372. A
  // height of 50 mm is 400 dots, so 576 x 1600 shrinks to a quarter, 144 wide, centred at 216. A
  // density of 101.5 is half the printer's 203, so each pixel takes two dots. A 300 x 100 picture
  // turned is 100 wide, centred at 238.
  const std::vector<LayoutCase> cases = {
      {"scaled to the paper", Json::object(), Framed(288, 100), 0, 0, 576, 200},
      {"left margin (units mm)",
       {{"units", "mm"}, {"margins", {{"left", 10}}}},
       Framed(288, 100),
       80,
       0,
       496,
       172},
      {"a margin all round (units in)", {{"margins", 0.5}}, Framed(288, 100), 102, 102, 372, 129},
      // The page's paper starts at the roll's left edge.
      {"a narrower paper (size in cm)",
       {{"units", "cm"}, {"size", {{"width", 4.8}}}},
       Framed(288, 100),
       0,
       0,
       384,
       133},
      {"a height to fit",
       {{"units", "mm"}, {"size", {{"width", 80}, {"height", 50}}}},
       Framed(576, 1600),
       216,
       0,
       144,
       400},
      {"own size", {{"scaleContent", false}}, Framed(200, 100), 188, 0, 200, 100},
      {"own size at a density",
       {{"scaleContent", false}, {"density", 101.5}},
       Framed(200, 100),
       88,
       0,
       400,
       200},
      {"own size, wider than the paper",
       {{"scaleContent", false}},
       Framed(1152, 100),
       0,
       0,
       576,
       50},
      {"turned a quarter",
       {{"rotation", 90}, {"scaleContent", false}},
       Framed(300, 100),
       238,
       0,
       100,
       300},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    PictureOptions options = Paper(576);
    std::string error;
    ASSERT_TRUE(PictureOptionsFromJson(c.options, Json(), true, options, error)) << error;
    const auto job =
        PrintBytes(EscPos(test::FileOf(c.picture, "png"), PictureKind::Image, options), 576);
    ASSERT_EQ(job.pages.size(), 1u);
    // The frame's ink box stands for the picture's box. One dot of tolerance allows for rounding
    // lengths to whole dots.
    const auto ink = vprinter::test::InkBoxOf(job.pages[0]);
    EXPECT_NEAR(ink.left, c.left, 1);
    EXPECT_NEAR(ink.top, c.top, 1);
    EXPECT_NEAR(ink.width(), c.width, 1);
    EXPECT_NEAR(ink.height(), c.height, 1);
  }
}

// Black in one corner tells a clockwise turn from the opposite one, which would put the ink at the
// lower left.
TEST(PictureReceipt, RotationTurnsClockwiseAndMarginsFrameTheLength) {
  // Black in the top left quarter only; turned clockwise it is in the top right.
  QImage quarter(400, 200, QImage::Format_RGB32);
  quarter.fill(0xFFFFFFFF);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) quarter.setPixel(x, y, 0xFF000000);
  PictureOptions options = Paper(576);
  std::string error;
  ASSERT_TRUE(PictureOptionsFromJson(
      {{"rotation", -270}, {"units", "mm"}, {"margins", {{"top", 10}, {"bottom", 5}}}}, Json(),
      true, options, error))
      << error;
  // -270 is three quarter turns back, the same as one forward.
  EXPECT_EQ(options.rotation, 90);
  const auto job =
      PrintBytes(EscPos(test::FileOf(quarter, "png"), PictureKind::Image, options), 576);
  ASSERT_EQ(job.pages.size(), 1u);
  const auto ink = vprinter::test::InkBoxOf(job.pages[0]);
  // Turned: 200 x 400, scaled to 576 x 1152; the black quarter is 288 x 576 at the right.
  EXPECT_NEAR(ink.left, 288, 1);
  // The last column of the paper, as the box names inked columns: the turned picture fills the
  // full width without being clipped.
  EXPECT_EQ(ink.right, 575);
  // 10 mm * 203 / 25.4 is 79.9, rounded to 80 dots.
  EXPECT_EQ(ink.top, 80);  // below the top margin
  EXPECT_NEAR(ink.height(), 576, 1);
  // The blank lower half is no paper of the receipt: the bottom margin follows the ink, then the feed.
  EXPECT_NEAR(job.pages[0].height(), 80 + 576 + 40 + 96, 1);
}

// Prints one even grey and measures the share of inked dots, which tells the two tones apart:
// dithering keeps about the grey's darkness, while a threshold gives all or nothing.
TEST(PictureReceipt, ToneFollowsColorTypeAndQuantization) {
  QImage grey(200, 100, QImage::Format_Grayscale8);
  // (255 - 160) / 255 = 0.37, the middle of the 0.33 to 0.41 accepted below. At the default
  // threshold of 128 the grey counts as white, at 200 as black.
  grey.fill(160);  // 37 % ink
  const std::string png = test::FileOf(grey, "png");
  struct Case {
    std::string name;
    Json call, item;
    bool pixel;
    double low, high;  // the share of dots inked
  };
  const std::vector<Case> cases = {
      {"dithered by default", Json::object(), Json(), true, 0.33, 0.41},
      {"grayscale is dithered", {{"colorType", "grayscale"}}, Json(), true, 0.33, 0.41},
      {"blackwhite is a threshold at half", {{"colorType", "blackwhite"}}, Json(), true, 0, 0},
      {"raw: dithered by default", Json(), Json(), false, 0.33, 0.41},
      {"raw: quantization luma", Json(), {{"quantization", "luma"}}, false, 0, 0},
      {"raw: a threshold above the grey", Json(), {{"threshold", 200}}, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureOptions options = Paper(576);
    std::string error, bytes;
    ASSERT_TRUE(PictureOptionsFromJson(c.call, c.item, c.pixel, options, error)) << error;
    ASSERT_TRUE(PictureToEscPos(png, PictureKind::Image, options, bytes, error)) << error;
    const auto job = PrintBytes(bytes, 576);
    // The picture's box: the whole page for a pixel item (scaled to 576 x 288), 200 x 100 for raw.
    const vprinter::test::InkBox box{0, 0, c.pixel ? 575 : 199, c.pixel ? 287 : 99};
    if (c.high == 0) {
      // With no dot of ink a pixel item is a blank receipt, so either no page at all or a page
      // without ink is accepted.
      EXPECT_TRUE(job.pages.empty() || !job.pages[0].HasInk());
    } else {
      ASSERT_EQ(job.pages.size(), 1u);
      // Measured over the picture's own box, since the feed below it, or the paper beside a raw
      // picture, would dilute the share.
      const double share = InkShare(job.pages[0], box);
      EXPECT_GE(share, c.low);
      EXPECT_LE(share, c.high);
    }
  }
}

// Stretches a tiny picture 144 times, so that the difference between the two ways of scaling is
// plain: copied pixels stay pure black or white, blended ones pass through grey, which dithering
// breaks into dots.
TEST(PictureReceipt, NearestNeighbourKeepsUpscaledEdgesSharp) {
  // Four pixels, black and white by turns, become 144-dot stripes.
  QImage stripes(4, 1, QImage::Format_RGB32);
  // Pixels 0 and 2 are black, 1 and 3 white.
  for (int x = 0; x < 4; ++x) stripes.setPixel(x, 0, x % 2 ? 0xFFFFFFFF : 0xFF000000);
  const std::string png = test::FileOf(stripes, "png");
  for (const bool nearest : {true, false}) {
    SCOPED_TRACE(nearest ? "nearest-neighbor" : "bicubic");
    PictureOptions options = Paper(576);
    std::string error;
    ASSERT_TRUE(
        PictureOptionsFromJson({{"interpolation", nearest ? "nearest-neighbor" : "bicubic"}},
                               Json(), true, options, error));
    const auto job = PrintBytes(EscPos(png, PictureKind::Image, options), 576);
    ASSERT_EQ(job.pages.size(), 1u);
    int mixed = 0;  // columns neither all ink nor all blank
    for (int x = 0; x < 576; ++x) {
      // The ink of one column over the full height of the picture: one pixel row becomes 144 rows
      // when four pixels become 576.
      const int ink = job.pages[0].InkIn(x, 0, x + 1, 144);
      if (ink != 0 && ink != 144) ++mixed;
      if (nearest) {
        // Columns 0 to 143 are black, 144 to 287 white, and so on, with the change exactly on the
        // multiple of 144.
        ASSERT_EQ(ink, (x / 144) % 2 ? 0 : 144) << x;
      }
    }
    if (!nearest) {  // smooth edges, dithered
      EXPECT_GT(mixed, 0);
    }
  }
}

// A receipt must look the same through either entry point. The pages of PictureToPages are
// compared dot by dot with what the virtual printer makes of the ESC/POS bytes.
TEST(PictureReceipt, CupsPagesHoldTheDotsThePrinterPrints) {
  const std::string file = PdfReceipt();
  for (const int paper : {576, 384}) {
    SCOPED_TRACE(paper);
    PictureOptions options = Paper(paper);
    // 2 mm * 203 / 25.4 is 15.98, so 16 blank rows follow the last ink.
    options.margin_bottom_mm = 2;
    std::vector<tillkit::print::PageImage> pages;
    std::string error;
    ASSERT_TRUE(PictureToPages(file, PictureKind::Pdf, options, pages, error)) << error;
    ASSERT_EQ(pages.size(), 1u);
    const auto job = PrintBytes(EscPos(file, PictureKind::Pdf, options), paper);
    ASSERT_EQ(job.pages.size(), 1u);
    const Bitmap& printed = job.pages[0];
    // The sizes are asserted first because the loop below reads both images with the same
    // coordinates.
    ASSERT_EQ(pages[0].width(), paper);
    ASSERT_EQ(pages[0].height() + 96,
              printed.height());  // the printer's copy adds the feed to the cutter
    for (int y = 0; y < pages[0].height(); ++y)
      for (int x = 0; x < paper; ++x)
        ASSERT_EQ(pages[0].ink(x, y), printed.at(x, y) != 0) << x << "," << y;
    // Ink ends 16 dots (2 mm) above the page's end, and the length is whole millimetres, rounded up.
    EXPECT_EQ(vprinter::test::InkBoxOf(printed).bottom, pages[0].height() - 16 - 1);
    // The expected length is worked out from the rows here, independently of PageLengthMm.
    EXPECT_EQ(PageLengthMm(pages[0]), static_cast<int>(std::ceil(pages[0].height() * 25.4 / 203)));
  }
  // 10 rows at 203 dpi are 1.25 mm, far below the minimum.
  tillkit::print::PageImage stub(576, 10, 203);
  EXPECT_EQ(PageLengthMm(stub), 20);  // the shortest custom length of the receipt queues
}

// Each page carries a QR code with its own name, so the codes read back show both which pages were
// printed and in what order.
TEST(PictureReceipt, PdfPagesFollowPageRangesAndTheirOwnTurn) {
  const double w = 226.77, h = 283.46;
  std::vector<test::PdfPage> pages;
  for (const char* text : {"one", "two", "three"})
    pages.push_back({w, h, test::QrOps(text, 20, 20, 6, h), 0});
  // A landscape page turned upright by /Rotate 90: printed as tall as it is shown.
  pages.push_back({h, w, test::QrOps("four", 20, 20, 6, w), 90});
  const std::string pdf = test::MakePdf(pages);
  struct Case {
    std::string ranges;
    std::vector<std::string> printed;
  };
  // "4, 1" expects the fourth page first: the order of the list is kept and not sorted. An empty
  // range prints all pages.
  for (const Case& c : {Case{"", {"one", "two", "three", "four"}}, Case{"2-3", {"two", "three"}},
                        Case{"4, 1", {"four", "one"}}}) {
    SCOPED_TRACE(c.ranges);
    PictureOptions options = Paper(576);
    std::string error;
    ASSERT_TRUE(
        PictureOptionsFromJson(Json(), Json{{"pageRanges", c.ranges}}, true, options, error))
        << error;
    // The default cut after each PDF page is what makes the virtual printer return them as
    // separate pages, to be compared one to one.
    const auto job = PrintBytes(EscPos(pdf, PictureKind::Pdf, options), 576);
    ASSERT_EQ(job.pages.size(), c.printed.size());
    // Dots for each point, about 2.54. The turned page uses the same scale, because once it is
    // upright it is also `w` wide.
    const double scale = 576 / w;
    for (std::size_t i = 0; i < c.printed.size(); ++i) {
      EXPECT_EQ(vprinter::test::ReadSymbol(job.pages[i]).text, c.printed[i]);
      EXPECT_EQ(job.pages[i].width(), 576);
      // The QR code is at the top left of each page as drawn; /Rotate 90 turns that corner to the top right.
      const double right_pt =
          c.printed[i] == "four" ? w - 20 : 20 + 6 * test::QrCode(c.printed[i]).size;
      // For an upright page the right edge is the 20-point offset plus 6 points a module: 21
      // modules would end at 146 points, or 371 dots. On the turned page the edge is 20 points
      // from the right, about 525 dots.
      EXPECT_NEAR(vprinter::test::InkBoxOf(job.pages[i]).right, right_pt * scale, 3);
    }
  }
}

// PNG's CRC-32 of a chunk's type and data.
std::uint32_t Crc32(std::string_view bytes) {
  // Starts from all ones and returns the complement, with bits taken lowest first, as PNG defines
  // it. A wrong result would make the reader refuse the header for its checksum and hide the test
  // of its size.
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    // The cast keeps a byte above 0x7F from being sign-extended over the upper bits of the CRC.
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// A real PNG whose header claims width x height (with a valid checksum, so that only the size is wrong).
std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  // A PNG has an 8-byte signature, then the IHDR chunk: its length at 8, its type at 12, width at
  // 16, height at 20, five more bytes of data, and the checksum at 29.
  std::string png = test::FileOf(Framed(16, 16, 2), "png");
  const auto put = [&](std::size_t at, std::uint32_t v) {
    // PNG stores numbers with the high byte first: shifts of 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  // Has to come after both sizes are written, as it covers them: 4 bytes of type and 13 of data,
  // from 12 to 28. The chunk's length field is not part of the checksum.
  put(29, Crc32(std::string_view(png).substr(12, 17)));
  return png;
}

// The most memory the process held at once while `run` ran, above what it held before, in MB; -1
// where the kernel cannot reset the peak.
long PeakGrowthMb(const std::function<void()>& run) {
  // Reads one figure of /proc/self/status, given in kB. stol skips the blanks after the label and
  // stops before the unit; -1 means the line was not found.
  const auto field = [](const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::strlen(name)));
    return -1L;
  };
  std::ofstream reset("/proc/self/clear_refs");
  // Writing 5 sets the kernel's record of the peak, VmHWM, back to the present use. The flush
  // makes the write happen now, so that the stream's state tells whether it worked.
  reset << "5" << std::flush;
  if (!reset) return -1;
  const long before = field("VmRSS:");
  run();
  // Peak minus starting use, so memory that `run` has freed again still counts. kB become whole
  // MB.
  return (field("VmHWM:") - before) / 1024;
}

// Feeds damaged, oversized and unsuitable files to both entry points. Each must be refused with
// its own message, and the memory held meanwhile must stay small however large the file claims to
// be.
TEST(PictureRefusals, BadDataIsRefusedClearlyWithinBoundedMemory) {
  const std::string png = test::FileOf(test::QrPicture(576, 600, kQrText, 8, 40, 40), "png");
  QImage tall(576, 20000, QImage::Format_Grayscale8);
  tall.fill(255);
  const std::string tall_png = test::FileOf(tall, "png");
  // Frees the 11.5 MB of pixels; only the compressed file is needed from here on.
  tall = QImage();
  const std::string thin_png = test::FileOf(Framed(100, 1200, 2), "png");
  std::string bmp_bomb = test::FileOf(Framed(16, 16, 2), "bmp");
  // A BMP keeps its width at offset 18 and its height at 22, four bytes each with the low byte
  // first: 0x4E20 is 20000.
  for (int i = 0; i < 4; ++i)
    bmp_bomb[18 + i] = bmp_bomb[22 + i] = "\x20\x4E\x00\x00"[i];  // 20000 x 20000
  std::string gif_bomb = test::FileOf(Framed(16, 16, 2), "gif");
  // Bytes 6 to 9 of a GIF are the width and height of its screen, two bytes each.
  gif_bomb[6] = gif_bomb[7] = gif_bomb[8] = gif_bomb[9] = '\xFF';  // a 65535-pixel square screen
  const double w = 226.77;
  // A page of 300 points is about 762 dots long, well within the limit by itself, but 30 of them
  // come to some 22,860, so it is the sum that must be refused.
  std::vector<test::PdfPage> many(30,
                                  test::PdfPage{w, 300, test::TextOps("page", 20, 40, 20, 300), 0});
  const std::string pdf = PdfReceipt();

  struct Case {
    std::string name;
    std::string bytes;
    PictureKind kind;
    std::string error;  // a part of the refusal
    // Changes the options for this case; null keeps the defaults.
    std::function<void(PictureOptions&)> options = nullptr;
  };
  // The lengths in the messages include the feed: 20000 + 96 = 20096 dots, which is 2515 mm at 203
  // dpi. The thin picture grows by 576 / 100 to 6912 rows, and 96 more make 7008. 16384 x 16384
  // must be refused for its number of pixels, not for a side.
  const std::vector<Case> cases = {
      {"empty picture", "", PictureKind::Image, "The picture is empty"},
      {"garbage", std::string(3000, '\x17'), PictureKind::Image,
       "not a PNG, JPEG, GIF, BMP or WebP"},
      {"a TIFF", std::string("II*\0", 4) + std::string(200, '\0'), PictureKind::Image,
       "not a PNG, JPEG, GIF, BMP or WebP"},
      {"a PDF sent as a picture", pdf, PictureKind::Image, "send it with format \"pdf\""},
      {"truncated PNG", png.substr(0, png.size() / 2), PictureKind::Image,
       "The picture is damaged"},
      {"PNG signature alone", png.substr(0, 8), PictureKind::Image, "The picture is damaged"},
      {"PNG claiming 100000 x 100000", PngClaiming(100000, 100000), PictureKind::Image,
       "100000 x 100000 pixels"},
      {"PNG claiming 16384 x 16384", PngClaiming(16384, 16384), PictureKind::Image,
       "pixels in all"},
      {"BMP claiming 20000 x 20000 with the pixels of 16 x 16", bmp_bomb, PictureKind::Image,
       "The picture is damaged"},
      {"GIF claiming 65535 x 65535", gif_bomb, PictureKind::Image, "65535 x 65535 pixels"},
      {"576 x 20000: past the longest picture", tall_png, PictureKind::Image,
       "(576 x 20000 pixels, printed 576 dots wide) would take 20096 dots (2515 mm) of paper; a picture prints at most "
       "4096 dots (513 mm)"},
      {"100 x 1200: taller still at the paper's width", thin_png, PictureKind::Image,
       "would take 7008 dots"},
      {"margins wider than the paper", png, PictureKind::Image, "The margins leave no room",
       [](PictureOptions& o) {
         // 40 mm is 320 dots, so the two margins need 640 of the 576 there are.
         o.margin_left_mm = 40;
         o.margin_right_mm = 40;
       }},
      {"empty PDF", "", PictureKind::Pdf, "The PDF is empty"},
      {"garbage as PDF", std::string(3000, 'x'), PictureKind::Pdf, "The data is not a PDF"},
      {"a PDF's first half", pdf.substr(0, pdf.size() / 2), PictureKind::Pdf, "The PDF is damaged"},
      {"a PDF without pages", test::MakePdf({}), PictureKind::Pdf, "The PDF has no pages"},
      {"a locked PDF", test::LockedPdf(), PictureKind::Pdf, "protected by a password"},
      {"a page 5 m long", test::MakePdf({{w, 14173, "", 0}}), PictureKind::Pdf, "of paper"},
      {"30 pages", test::MakePdf(many), PictureKind::Pdf, "The PDF's pages would take"},
      {"page ranges past the end", pdf, PictureKind::Pdf, "selects none of the PDF's 1 pages",
       [](PictureOptions& o) {
         o.pdf_pages = {{3, 5}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureOptions options = Paper(576);
    if (c.options) c.options(options);
    // Text already in `out` shows whether a refusal left it alone, as the bytes may be appended to
    // a job that has begun.
    std::string out = "kept", error;
    bool ok = true;
    const long growth =
        PeakGrowthMb([&] { ok = PictureToEscPos(c.bytes, c.kind, options, out, error); });
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(out, "kept");
    // Where the peak cannot be measured, only the memory check is left out.
    if (growth >= 0) {
      // Far below what the claimed sizes would need: 16384 x 16384 pixels take 256 MB even at one
      // byte each.
      EXPECT_LT(growth, 32) << "MB held while refusing";
    }
    std::vector<tillkit::print::PageImage> pages;
    // The page images must be refused for the same data as the ESC/POS bytes.
    EXPECT_FALSE(PictureToPages(c.bytes, c.kind, options, pages, error));
  }
}

// One item as a page sends it. `kind` and `pixel` are compared only when the item is expected to
// be a picture.
struct ItemCase {
  std::string name;
  Json item;
  PictureItemMatch match;
  std::string expect;  // the bytes (Picture) or a part of the error (Refused)
  PictureKind kind = PictureKind::Image;
  bool pixel = false;
};

// Covers each way of carrying the data that is accepted and the refusals. Decoding is all that is
// tested: the payloads are only the first bytes of a file, and nothing is rendered.
TEST(PictureItems, ReadTheFormatsAndFlavorsPagesSend) {
  // "iVBORw==" is base64 for the four bytes 0x89 P N G, and "JVBERi0=" for "%PDF-". The string for
  // the data URL without base64 is given its length, since it holds a zero byte that would
  // otherwise end it.
  const std::vector<ItemCase> cases = {
      {"raw image, base64",
       {{"type", "raw"}, {"format", "image"}, {"flavor", "base64"}, {"data", "iVBORw=="}},
       PictureItemMatch::Picture,
       "\x89PNG"},
      {"pixel pdf, data URL as plain",
       {{"type", "pixel"},
        {"format", "pdf"},
        {"flavor", "plain"},
        {"data", "data:application/pdf;base64,JVBERi0="}},
       PictureItemMatch::Picture,
       "%PDF-",
       PictureKind::Pdf,
       true},
      {"pixel without format is an image; no flavor with a data URL",
       {{"type", "pixel"}, {"data", "data:image/png;base64,iVBORw=="}},
       PictureItemMatch::Picture,
       "\x89PNG",
       PictureKind::Image,
       true},
      {"base64 with the data URL's head left on",
       {{"type", "pixel"},
        {"format", "image"},
        {"flavor", "base64"},
        {"data", " DATA:image/png;base64,iVBORw=="}},
       PictureItemMatch::Picture,
       "\x89PNG",
       PictureKind::Image,
       true},
      {"a data URL without base64",
       {{"type", "raw"}, {"format", "image"}, {"flavor", "plain"}, {"data", "data:,BM%00%ff"}},
       PictureItemMatch::Picture,
       std::string("BM\0\xff", 4)},
      {"clients before 2.1: type pdf, flavor in format",
       {{"type", "pdf"}, {"format", "base64"}, {"data", "JVBERi0="}},
       PictureItemMatch::Picture,
       "%PDF-",
       PictureKind::Pdf,
       true},
      {"raw commands are not pictures",
       {{"type", "raw"}, {"format", "command"}, {"data", "x"}},
       PictureItemMatch::NotPicture,
       ""},
      {"a string is not a picture", "text", PictureItemMatch::NotPicture, ""},
      {"raw html",
       {{"type", "raw"}, {"format", "html"}, {"data", "<p>"}},
       PictureItemMatch::Refused,
       "HTML cannot be printed"},
      {"pixel html",
       {{"type", "pixel"}, {"format", "html"}, {"flavor", "plain"}, {"data", "<p>"}},
       PictureItemMatch::Refused,
       "HTML cannot be printed"},
      {"pixel command",
       {{"type", "pixel"}, {"format", "command"}, {"data", "x"}},
       PictureItemMatch::Refused,
       "format \"image\" or \"pdf\""},
      {"a file to fetch",
       {{"type", "pixel"},
        {"format", "image"},
        {"flavor", "file"},
        {"data", "https://x.example/a.png"}},
       PictureItemMatch::Refused,
       "fetches nothing"},
      {"no flavor, an address",
       {{"type", "pixel"}, {"data", "/logo.png"}},
       PictureItemMatch::Refused,
       "fetches nothing"},
      {"plain that is no data URL",
       {{"type", "pixel"}, {"flavor", "plain"}, {"data", "iVBORw=="}},
       PictureItemMatch::Refused,
       "must be a data URL"},
      {"bad base64",
       {{"type", "pixel"}, {"flavor", "base64"}, {"data", "iVB*Rw=="}},
       PictureItemMatch::Refused,
       "not valid base64"},
      {"bad base64 in a data URL",
       {{"type", "pixel"}, {"data", "data:image/png;base64,i=VB"}},
       PictureItemMatch::Refused,
       "does not hold valid base64"},
      {"a data URL without a comma",
       {{"type", "pixel"}, {"data", "data:image/png;base64"}},
       PictureItemMatch::Refused,
       "no comma"},
      {"an empty data URL",
       {{"type", "pixel"}, {"data", "data:image/png;base64,"}},
       PictureItemMatch::Refused,
       "data is empty"},
      {"hex",
       {{"type", "raw"}, {"format", "image"}, {"flavor", "hex"}, {"data", "89504E47"}},
       PictureItemMatch::Refused,
       "not in flavor \"hex\""},
      {"no data",
       {{"type", "pixel"}, {"format", "pdf"}, {"flavor", "base64"}},
       PictureItemMatch::Refused,
       "no \"data\""},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    PictureItem picture;
    std::string error;
    const PictureItemMatch match = ParsePictureItem(c.item, picture, error);
    // An assertion, because the checks that follow depend on which result came back; the error
    // text is printed to explain an unexpected refusal.
    ASSERT_EQ(match, c.match) << error;
    if (match == PictureItemMatch::Picture) {
      // Compares as many bytes as the case names, so an expectation may be just the start of the
      // file.
      EXPECT_EQ(picture.bytes.substr(0, c.expect.size()), c.expect);
      EXPECT_EQ(picture.kind, c.kind);
      EXPECT_EQ(picture.pixel, c.pixel);
    } else if (match == PictureItemMatch::Refused) {
      EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
  }
}

// Reads options without printing anything. Accepted values are checked after conversion to
// millimetres and dots an inch; refused ones must name the option at fault.
TEST(PictureItems, OptionsAreReadInThePageUnitsOrRefusedWithTheirName) {
  struct Case {
    std::string name;
    Json call, item;
    bool pixel;
    // Doubles as the expected outcome: a case with a check must be accepted, one without must be
    // refused.
    std::function<void(const PictureOptions&)> check;  // null: refused
    std::string error = "";
  };
  const std::vector<Case> cases = {
      {"inches by default",
       {{"size", {{"width", 2}, {"height", 4}}}, {"margins", 0.25}},
       Json(),
       true,
       [](const PictureOptions& o) {
         // 2 in * 25.4 = 50.8 mm; the single margin of 0.25 in becomes 6.35 mm on each side.
         EXPECT_DOUBLE_EQ(o.width_mm, 50.8);
         EXPECT_DOUBLE_EQ(o.height_mm, 101.6);
         EXPECT_DOUBLE_EQ(o.margin_top_mm, 6.35);
         EXPECT_DOUBLE_EQ(o.margin_left_mm, 6.35);
       }},
      {"margins per side in cm",
       {{"units", "cm"}, {"margins", {{"top", 1}, {"right", "0.5"}, {"bottom", nullptr}}}},
       Json(),
       true,
       [](const PictureOptions& o) {
         EXPECT_DOUBLE_EQ(o.margin_top_mm, 10);
         // "0.5" is a numeric string, accepted like a number: 0.5 cm is 5 mm. The null bottom
         // margin counts as not given and stays 0.
         EXPECT_DOUBLE_EQ(o.margin_right_mm, 5);
         EXPECT_DOUBLE_EQ(o.margin_bottom_mm, 0);
         EXPECT_DOUBLE_EQ(o.margin_left_mm, 0);
       }},
      {"density in dots a mm",
       {{"units", "mm"}, {"density", 8}},
       Json(),
       true,
       [](const PictureOptions& o) { EXPECT_DOUBLE_EQ(o.source_dpi, 203.2); }},
      {"the first of several densities",
       {{"density", {300, 600}}},
       Json(),
       true,
       [](const PictureOptions& o) { EXPECT_DOUBLE_EQ(o.source_dpi, 300); }},
      {"cross and feed densities",
       {{"density", {{"cross", 150}, {"feed", 300}}}},
       Json(),
       true,
       [](const PictureOptions& o) { EXPECT_DOUBLE_EQ(o.source_dpi, 150); }},
      {"best density: the printer's",
       {{"density", "best"}},
       Json(),
       true,
       [](const PictureOptions& o) { EXPECT_EQ(o.source_dpi, 0); }},
      {"turns",
       {{"rotation", 540}, {"scaleContent", false}, {"interpolation", "nearest-neighbor"}},
       Json(),
       true,
       [](const PictureOptions& o) {
         // 540 degrees is six quarter turns, which leaves two after a full circle.
         EXPECT_EQ(o.rotation, 180);
         EXPECT_FALSE(o.scale_content);
         EXPECT_FALSE(o.smooth);
       }},
      {"what a receipt ignores",
       {{"orientation", "landscape"}, {"duplex", true}, {"copies", 3}, {"bounds", {{"x", 9}}}},
       {{"pageWidth", 5}, {"ignoreTransparency", true}},
       true,
       [](const PictureOptions& o) {
         // "orientation" must not turn the receipt, nor "bounds" or "pageWidth" change its width.
         EXPECT_EQ(o.rotation, 0);
         EXPECT_TRUE(o.scale_content);
         EXPECT_EQ(o.width_mm, 0);
       }},
      {"raw items ignore the call's options",
       {{"scaleContent", true}, {"margins", 9}, {"colorType", "blackwhite"}},
       {{"language", "ESCPOS"}, {"dotDensity", "double"}},
       false,
       [](const PictureOptions& o) {
         // The margin of 9 and "blackwhite" belong to the call, so neither may show in the options
         // of a raw item.
         EXPECT_FALSE(o.document);
         EXPECT_FALSE(o.scale_content);
         EXPECT_EQ(o.margin_top_mm, 0);
         EXPECT_EQ(o.tone, PictureTone::Dither);
       }},
      {"page ranges",
       Json(),
       {{"pageRanges", " 1-3 ,5"}},
       true,
       [](const PictureOptions& o) {
         // A single page becomes a range that starts and ends with it, and the spaces are skipped.
         EXPECT_EQ(o.pdf_pages, (std::vector<std::pair<int, int>>{{1, 3}, {5, 5}}));
       }},
      {"units", {{"units", "pt"}}, Json(), true, nullptr, "options.units must be in, cm or mm"},
      {"a slanted rotation", {{"rotation", 45}}, Json(), true, nullptr, "0, 90, 180 or 270"},
      {"a negative margin",
       {{"margins", {{"left", -1}}}},
       Json(),
       true,
       nullptr,
       "options.margins.left must not be negative"},
      {"a size that is no object",
       {{"size", 80}},
       Json(),
       true,
       nullptr,
       "options.size must be an object"},
      {"a word for a length",
       {{"size", {{"width", "wide"}}}},
       Json(),
       true,
       nullptr,
       "options.size.width must be a number"},
      {"interpolation",
       {{"interpolation", "lanczos"}},
       Json(),
       true,
       nullptr,
       "options.interpolation"},
      {"colorType", {{"colorType", "sepia"}}, Json(), true, nullptr, "options.colorType"},
      {"scaleContent", {{"scaleContent", "yes"}}, Json(), true, nullptr, "options.scaleContent"},
      {"another printer language", Json(), {{"language", "ZPL"}}, false, nullptr, "take ESC/POS"},
      {"a threshold past 255",
       Json(),
       {{"threshold", 300}},
       false,
       nullptr,
       "options.threshold must be 0 to 255"},
      {"quantization",
       Json(),
       {{"quantization", "halftone"}},
       false,
       nullptr,
       "options.quantization"},
      {"page ranges backwards",
       Json(),
       {{"pageRanges", "3-1"}},
       true,
       nullptr,
       "such as \"1-3,5\""},
      {"page zero", Json(), {{"pageRanges", "0"}}, true, nullptr, "such as \"1-3,5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureOptions options = Paper(576);
    options.rotation = 0;
    // Kept to show that a refusal leaves the caller's options as they were.
    const PictureOptions before = options;
    std::string error;
    const bool ok = PictureOptionsFromJson(c.call, c.item, c.pixel, options, error);
    // Stops here on a mismatch, since c.check is null for a refused case and could not be called.
    ASSERT_EQ(ok, c.check != nullptr) << error;
    if (ok) {
      c.check(options);
      EXPECT_EQ(options.paper_dots, 576);  // the printer's fields are the caller's
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(options.width_mm, before.width_mm);
    }
  }
}

}  // namespace
}  // namespace printd
