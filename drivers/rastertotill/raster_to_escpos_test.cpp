// SPDX-License-Identifier: Apache-2.0
#include "raster_to_escpos.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "raster_test_pages.h"
#include "opos/vprinter/render.h"  // the virtual receipt printer reads the bytes back
#include "platform/testing/paths.h"

namespace {

using rastertotill::ConvertRaster;
using rastertotill::ConvertResult;
using rastertotill::testing::MemoryRaster;
using rastertotill::testing::RasterPage;
using rastertotill::testing::WriteRaster;
using tillfilter::FilterSettings;

// Checks the raster conversion from end to end: pages described by an ink function are written as
// a CUPS raster stream in memory, converted, and the resulting ESC/POS bytes judged. Convert
// gathers what ConvertRaster hands to its flush callback; a test then renders those bytes on the
// virtual printer to compare dots, heights and cuts, or searches them for command prefixes.
// Expected heights are sums of content rows, margin and feed, so a change to either default in the
// converter must be followed in the two constants below. The tests share no mutable state.
constexpr int kFeedToCutter = 96;  // the encoder's feed before a cut
constexpr int kBottomMargin = 16;  // the blank kept below a page's content by default

struct Output {
  ConvertResult result;
  std::string bytes;
};

// Runs one conversion with an output that never fails. Left at their defaults, the settings stand
// for a queue without a description, where the page header alone decides about cuts.
Output Convert(const std::string& raster, const FilterSettings& settings = {},
               const std::atomic<bool>* cancelled = nullptr,
               const std::function<void(int)>& on_page = {}) {
  Output output;
  MemoryRaster input(raster);
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
  // cannot be used in a function that returns one.
  EXPECT_NE(input.get(), nullptr);
  output.result = ConvertRaster(
      input.get(), settings,
      [&](std::string& bytes) {
        output.bytes += bytes;
        // The converter goes on filling the same string, so flush has to empty it; otherwise bytes
        // already gathered would be appended again at the next flush.
        bytes.clear();
        return true;
      },
      cancelled, on_page);
  return output;
}

FilterSettings Settings(const std::string& ppd, const char* options = "") {
  FilterSettings settings;
  // The description is read first and the job's options second, both into the same settings, so
  // that an option such as CutMedia=None can override the description's DefaultCutMedia.
  tillfilter::ReadDescription(ppd, settings);
  tillfilter::ReadJobOptions(options, settings);
  return settings;
}

// Rows of GS v 0 images a byte stream sends.
int SentRows(const std::string& bytes) {
  int rows = 0;
  // Walks from one image header to the next. The command is three bytes, followed by a mode byte
  // and two 16-bit sizes, which makes a header of 8 bytes before the dots.
  for (std::size_t i = 0; (i = bytes.find("\x1dv0", i)) != std::string::npos;) {
    // The cast keeps bytes of 0x80 and above positive; a signed char would be sign-extended and
    // spoil the sizes put together below.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    // Both sizes come low byte first: x is bytes per row, y is rows. A band 576 dots wide has x =
    // 72, sent as 72 and 0.
    const int x = b(4) | b(5) << 8, y = b(6) | b(7) << 8;
    rows += y;
    // Steps over the dots as well as the header, so that image data which happens to contain the
    // command's bytes is not counted as another band. A band of 72 bytes by 24 rows moves i on by
    // 8 + 1728.
    i += 8 + static_cast<std::size_t>(x) * y;
  }
  return rows;
}

// A page of 576 × 200 dots inked in its top half: 100 rows of content and a blank tail.
RasterPage HalfInkedPage(unsigned cut_media = 0) {
  RasterPage page;
  page.width = 576;
  page.height = 200;
  page.cut_media = cut_media;
  // The diagonal pattern puts ink in each of rows 0 to 99, since any five neighbouring dots
  // include one where x + y divides by 5. There is thus nothing to trim above, and a trimmed page
  // is exactly 100 rows plus the margin.
  page.ink = [](int x, int y) { return y < 100 && (x + y) % 5 == 0; };
  return page;
}

TEST(RasterToEscPos, PrintsThePageDotForDotFeedingBlankRunsAndTrimmingTheTail) {
  RasterPage page = rastertotill::testing::ReceiptPage(576, 1600);
  const auto out =
      Convert(WriteRaster({page}), Settings("*TillCutter: True\n*DefaultCutMedia: Page\n"));
  ASSERT_EQ(out.result.error, "");
  EXPECT_EQ(out.result.pages, 1);
  const auto job = vprinter::RenderBytes(out.bytes);
  ASSERT_EQ(job.cuts.size(), 1u);
  const vprinter::Bitmap& printed = job.pages[0];
  ASSERT_EQ(printed.width(), 576);
  // Works out the last inked row from the page's own ink function, independently of the converter;
  // rows are visited downwards, so the final assignment is the lowest one.
  int last_ink = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < 576; ++x)
      if (page.ink(x, y)) last_ink = y;
  // The blank rows below last_ink are gone except for the margin. Row 0 of the print is compared
  // with row 0 of the page below, which holds only because the page is inked from its first row;
  // blank rows above would have been trimmed.
  EXPECT_EQ(printed.height(), last_ink + 1 + kBottomMargin + kFeedToCutter);
  for (int y = 0; y <= last_ink; ++y)
    for (int x = 0; x < 576; ++x) ASSERT_EQ(printed.at(x, y) != 0, page.ink(x, y)) << x << "," << y;
  // The space between the logo and the text and between text lines is partly fed, never the tail.
  EXPECT_LT(SentRows(out.bytes), last_ink + 1);
}

// The cases fix the order of precedence. A description saying there is no cutter beats everything;
// then comes the job's CutMedia option, then a cut setting in the page header, and last the
// description's default. So a header of 2 gives one cut for three pages although the description
// says Page, while CutMedia=None silences a header of 4.
TEST(RasterToEscPos, CutsAsTheDescriptionTheJobAndThePageHeaderSay) {
  const std::string cutter = "*TillCutter: True\n*DefaultCutMedia: Page\n";
  struct Case {
    const char* what;
    std::string ppd;
    const char* options;
    // The header's CutMedia number as libcups defines it: 0 is no cut, 2 a cut after the job, 4 a
    // cut after each page.
    unsigned header_cut;
    int pages;
    int cuts;
  } cases[] = {
      {"cutter, every page by default", cutter, "", 4, 2, 2},
      {"the job asks for no cut", cutter, "CutMedia=None", 4, 2, 0},
      {"the job asks for one cut at its end", cutter, "copies=1 CutMedia=job", 4, 3, 1},
      {"the header asks for one cut at the end", cutter, "", 2, 3, 1},
      {"a header without cut setting follows the description", cutter, "", 0, 2, 2},
      {"a model without cutter is never cut", "*TillCutter: False\n", "CutMedia=Page", 4, 2, 0},
      {"without description the header decides", "", "", 4, 2, 2},
      {"without description or cut in the header no cut", "", "", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<RasterPage> pages(static_cast<std::size_t>(c.pages),
                                        HalfInkedPage(c.header_cut));
    const auto out = Convert(WriteRaster(pages), Settings(c.ppd, c.options));
    ASSERT_EQ(out.result.error, "");
    EXPECT_EQ(out.result.pages, c.pages);
    const auto job = vprinter::RenderBytes(out.bytes);
    EXPECT_EQ(static_cast<int>(job.cuts.size()), c.cuts);
    // Whatever the cut, the paper is fed past the cutter at the end; pages not cut apart run on as
    // one strip without their blank tails.
    ASSERT_FALSE(job.pages.empty());
    // When each page has its own cut, a strip holds one page; with no cut or a single one at the
    // end, the pages share one strip. Two pages cut apart end in a strip of 116 + 96 = 212 rows,
    // while three pages with one cut give 3 × 116 + 96 = 444.
    const int pages_per_strip = c.cuts == c.pages ? 1 : c.pages;
    EXPECT_EQ(job.pages.back().height(), pages_per_strip * (100 + kBottomMargin) + kFeedToCutter);
  }
}

TEST(RasterToEscPos, GreyAndWhiteRasterPrintsAsOneBitBlack) {
  const auto ink = [](int x, int y) { return y < 150 && (x / 3 + y / 2) % 4 == 0; };
  // 571 dots fill 71 bytes and 3 bits of a 72nd. The 5 bits left over must stay blank when white
  // rows are inverted, or a stripe of ink would appear at the right edge.
  for (const int width : {576, 571}) {  // a whole number of bytes, and a last byte in part
    const std::string reference =
        Convert(WriteRaster({{.width = width, .height = 160, .ink = ink}})).bytes;
    // Makes sure the reference holds an image at all, since two outputs without one would also
    // compare equal.
    ASSERT_NE(reference.find("\x1dv0"), std::string::npos);
    struct Format {
      unsigned bits;
      cups_cspace_t space;
    } formats[] = {{1, CUPS_CSPACE_W},
                   {1, CUPS_CSPACE_SW},
                   {8, CUPS_CSPACE_K},
                   {8, CUPS_CSPACE_W},
                   {8, CUPS_CSPACE_SW}};
    for (const Format& f : formats) {
      SCOPED_TRACE(std::to_string(width) + " dots, " + std::to_string(f.bits) + "-bit space " +
                   std::to_string(f.space));
      const auto out = Convert(WriteRaster(
          {{.width = width, .height = 160, .bits = f.bits, .space = f.space, .ink = ink}}));
      EXPECT_EQ(out.result.error, "");
      // Compares the bytes, not the rendered dots, so the other formats must also lead to the same
      // bands and feeds as one-bit black.
      EXPECT_EQ(out.bytes, reference);
    }
  }
}

TEST(RasterToEscPos, PageWiderThanThePrinterIsCutOffAtTheRight) {
  RasterPage page;
  page.width = 640;
  page.height = 50;
  page.ink = [](int x, int) {
    return x < 8 || x >= 576;
  };  // a left edge, and ink beyond the printer
  const auto out = Convert(WriteRaster({page}), Settings("*TillDotsPerLine: \"576\"\n"));
  ASSERT_EQ(out.result.error, "");
  const std::size_t band = out.bytes.find("\x1dv0");
  ASSERT_NE(band, std::string::npos);
  // The fifth byte of the band is the low byte of its width in bytes: 576 / 8 = 72. Sending the
  // page's full 640 dots would give 80.
  EXPECT_EQ(static_cast<unsigned char>(out.bytes[band + 4]), 72);  // 576 dots
  const auto job = vprinter::RenderBytes(out.bytes);
  for (int x = 0; x < 576; ++x) EXPECT_EQ(job.pages[0].at(x, 10) != 0, x < 8) << x;
}

TEST(RasterToEscPos, InputItCannotPrintEndsWithAClearErrorAndThePaperOut) {
  {
    SCOPED_TRACE("colour raster");
    const auto out = Convert(WriteRaster(
        {{.width = 100, .height = 10, .bits = 8, .space = CUPS_CSPACE_RGB, .ink = nullptr}}));
    EXPECT_NE(out.result.error.find("8-bit RGB"), std::string::npos) << out.result.error;
    EXPECT_EQ(out.result.pages, 0);
    // The page is refused before anything is sent, so not even a printer reset or a feed comes out
    // for a job whose first page cannot be printed.
    EXPECT_EQ(out.bytes, "");
  }
  {
    SCOPED_TRACE("a stream that ends inside its second page");
    std::string raster = WriteRaster({HalfInkedPage(4), HalfInkedPage(4)});
    // Takes the end off the stream but leaves page 2 its header and some rows, so the fault shows
    // only while the rows are being read.
    raster.resize(raster.size() - 200);
    const auto out = Convert(raster, Settings("*TillCutter: True\n"));
    EXPECT_NE(out.result.error.find("page 2 ends after"), std::string::npos) << out.result.error;
    // A page that broke off still counts, because part of it was printed.
    EXPECT_EQ(out.result.pages, 2);
    EXPECT_EQ(vprinter::RenderBytes(out.bytes).cuts.size(),
              2u);  // what came of page 2 is cut off too
  }
}

TEST(RasterToEscPos, StopsAtAnOutputFailure) {
  // Forty long pages give enough output for a flush to come well before the last page, which the
  // check on the page count below relies on.
  MemoryRaster input(
      WriteRaster(std::vector<RasterPage>(40, rastertotill::testing::ReceiptPage(576, 800))));
  int flushes = 0;
  const ConvertResult result = ConvertRaster(input.get(), {}, [&](std::string&) {
    ++flushes;
    return false;
  });
  // After the first failure flush is not called again, neither for further rows nor for the end of
  // the job.
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(result.error, "the output could not be written");
  EXPECT_LT(result.pages, 40);
}

TEST(RasterToEscPos, ACancelledJobEndsThePageInHandWithItsCut) {
  // The page callback sets this flag once page 1 is complete, so the converter finds it set before
  // it takes up page 2. The headers ask for a single cut after the job, and that closing feed and
  // cut must still be sent although two pages are left unread.
  std::atomic<bool> cancelled{false};
  const auto out =
      Convert(WriteRaster(std::vector<RasterPage>(3, HalfInkedPage(2))),
              Settings("*TillCutter: True\n"), &cancelled, [&](int) { cancelled = true; });
  // Cancelling is an ordinary end of the job, not an error.
  EXPECT_EQ(out.result.error, "");
  EXPECT_EQ(out.result.pages, 1);
  const auto job = vprinter::RenderBytes(out.bytes);
  ASSERT_EQ(job.cuts.size(), 1u);
  EXPECT_EQ(job.pages[0].height(), 100 + kBottomMargin + kFeedToCutter);
}

}  // namespace

namespace {

// Rows of a rendered page that hold ink: the first and the last, or -1 when none.
std::pair<int, int> InkedRows(const vprinter::Bitmap& page) {
  int first = -1, last = -1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (page.at(x, y)) {
        if (first < 0) first = y;
        last = y;
        // One dot is enough to settle a row; this leaves only the loop over x, and the next row is
        // looked at as usual.
        break;
      }
  return {first, last};
}

TEST(RasterToEscPos, LeavesOutBlankPaperButForTheMarginsKept) {
  // 50 blank rows, 100 inked ones with a 30-row gap inside, 100 blank rows.
  RasterPage page{.width = 576, .height = 250, .cut_media = 4, .ink = [](int x, int y) {
                    return y >= 50 && y < 150 && (y < 80 || y >= 110) && x % 3 == 0;
                  }};
  const std::string raster = WriteRaster({page});
  struct Case {
    const char* what;
    const char* options;
    // The height runs from the top margin to the bottom one. With margins of 8 and 40 it is 8 +
    // 100 + 40 = 148; margins of 80 and 800 are held to the 50 and 100 blank rows the page has,
    // giving 250 again.
    int blank_above, height;  // of the printed page, before the feed to the cutter
  } cases[] = {
      {"by default no blank above and 16 dots below", "", 0, 100 + 16},
      {"margins kept", "TopMargin=8 BottomMargin=40", 8, 8 + 100 + 40},
      {"margins larger than the blank keep only the blank there is",
       "TopMargin=80 BottomMargin=800", 50, 250},
      {"no margins", "BottomMargin=0", 0, 100},
      {"trimming off feeds the whole page", "TrimBlank=False", 50, 250},
      {"unreadable values change nothing", "TopMargin=-3 BottomMargin=lots TrimBlank=maybe", 0,
       100 + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = Convert(raster, Settings("*TillCutter: True\n", c.options));
    ASSERT_EQ(out.result.error, "");
    const auto job = vprinter::RenderBytes(out.bytes);
    ASSERT_EQ(job.cuts.size(), 1u);
    EXPECT_EQ(job.pages[0].height(), c.height + kFeedToCutter);
    // The content spans 100 rows with its gap, so its last inked row lies 99 below its first.
    EXPECT_EQ(InkedRows(job.pages[0]), std::make_pair(c.blank_above, c.blank_above + 99));
    // The gap inside the content is kept as it is.
    EXPECT_EQ(job.pages[0].at(0, c.blank_above + 45), 0);
    // Content row 45 is page row 95, inside the gap of rows 80 to 109, and content row 65 is page
    // row 115, below it. Column 0 serves for both because x % 3 == 0 inks it in each inked row.
    EXPECT_NE(job.pages[0].at(0, c.blank_above + 65), 0);
  }
  {
    SCOPED_TRACE("a page without ink prints nothing when trimmed, and takes no cut");
    const auto out =
        Convert(WriteRaster({{.width = 576, .height = 300, .cut_media = 4, .ink = nullptr}}),
                Settings("*TillCutter: True\n"));
    // A page left out for want of ink is still counted as a page of the job.
    EXPECT_EQ(out.result.pages, 1);
    EXPECT_EQ(vprinter::RenderBytes(out.bytes).cuts.size(), 0u);
    // ESC J feeds paper, so its absence shows that even the feed to the cutter is left out.
    EXPECT_EQ(out.bytes.find("\x1bJ"), std::string::npos);
  }
}

TEST(RasterToEscPos, KicksTheDrawerBeforeOrAfterTheJobAsAsked) {
  const std::string raster = WriteRaster({HalfInkedPage(4), HalfInkedPage(4)});
  // The length is given because the first command contains a zero byte, at which a plain C string
  // would end after two bytes. The third byte tells the two drawers apart.
  const std::string drawer1("\x1bp\x00\x32\xfa", 5), drawer2("\x1bp\x01\x32\xfa", 5);
  struct Case {
    const char* options;
    std::string kick;
    bool before;
  } cases[] = {{"CashDrawer=Drawer1Before", drawer1, true},
               {"CashDrawer=Drawer1After", drawer1, false},
               {"CashDrawer=Drawer2Before", drawer2, true},
               {"CashDrawer=drawer2after", drawer2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto out =
        Convert(raster, Settings("*TillCutter: True\n*DefaultCashDrawer: None\n", c.options));
    ASSERT_EQ(out.result.error, "");
    const std::size_t at = out.bytes.find(c.kick);
    ASSERT_NE(at, std::string::npos);
    // The first and the last occurrence are the same one, so the two-page job holds exactly one
    // kick.
    EXPECT_EQ(out.bytes.find("\x1bp"), out.bytes.rfind("\x1bp"));  // once a job, not once a page
    if (c.before) {
      // The kick comes ahead of everything else in the job.
      EXPECT_EQ(at, 0u);
    } else {
      EXPECT_EQ(at + c.kick.size(), out.bytes.size());
      EXPECT_LT(out.bytes.rfind("\x1dV"), at);  // after the last cut
    }
  }
  const auto none = Convert(raster, Settings("*TillCutter: True\n*DefaultCashDrawer: None\n"));
  EXPECT_EQ(none.bytes.find("\x1bp"), std::string::npos);
  // Without a job option the description's DefaultCashDrawer applies.
  const auto queue_default =
      Convert(raster, Settings("*TillCutter: True\n*DefaultCashDrawer: Drawer2After\n"));
  EXPECT_NE(queue_default.bytes.find(drawer2), std::string::npos);
}

// Headers that libcups reads without complaint but that would make the filter read past its line
// buffer, or that carry values outside the header's enums.
TEST(RasterToEscPos, RefusesDamagedHeadersWithAMessage) {
  // Each bad page follows a good one, so the message must name page 2. A width of 576 dots needs
  // 72 bytes a line at one bit and 576 at eight bits, which makes 71 bytes one too few and 72
  // bytes far too few for grey. The last case is one row over the limit of 100,000.
  struct Case {
    const char* what;
    RasterPage page;
    const char* message;
  } cases[] = {
      {"1-bit black, 8 bytes for 576 dots",
       {.width = 576, .height = 20, .bytes_per_line = 8, .ink = nullptr},
       "page 2 is damaged: 576 dots wide but 8 bytes a line"},
      {"1-bit white, 71 bytes for 576 dots",
       {.width = 576, .height = 20, .space = CUPS_CSPACE_W, .bytes_per_line = 71, .ink = nullptr},
       "page 2 is damaged: 576 dots wide but 71 bytes a line"},
      {"8-bit grey, 72 bytes for 576 dots",
       {.width = 576, .height = 20, .bits = 8, .bytes_per_line = 72, .ink = nullptr},
       "page 2 is damaged: 576 dots wide but 72 bytes a line"},
      {"a colour space number no enum has",
       {.width = 576, .height = 20, .raw_color_space = 99u, .ink = nullptr},
       "page 2 is 1-bit another colour space raster"},
      {"longer than any receipt",
       {.width = 8, .height = 100001, .ink = nullptr},
       "page 2 is 100001 rows long, far more than a receipt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out =
        Convert(WriteRaster({HalfInkedPage(4), c.page}), Settings("*TillCutter: True\n"));
    EXPECT_NE(out.result.error.find(c.message), std::string::npos) << out.result.error;
    EXPECT_EQ(out.result.pages, 1);  // the good first page printed, and was cut
    EXPECT_EQ(vprinter::RenderBytes(out.bytes).cuts.size(), 1u);
  }
  {
    SCOPED_TRACE("a CutMedia number no enum has counts as no cut setting in the header");
    // 77 is treated like a header that says nothing, so the description's Page default takes over
    // and both pages are cut.
    const auto out = Convert(WriteRaster({HalfInkedPage(77), HalfInkedPage(77)}),
                             Settings("*TillCutter: True\n*DefaultCutMedia: Page\n"));
    EXPECT_EQ(out.result.error, "");
    EXPECT_EQ(vprinter::RenderBytes(out.bytes).cuts.size(), 2u);
  }
}

TEST(RasterToEscPos, ConvertsARasterHeldInMemory) {
  const std::string raster = WriteRaster({HalfInkedPage(4)});
  std::string out;
  const auto result =
      rastertotill::ConvertRasterBytes(raster, Settings("*TillCutter: True\n"), out);
  EXPECT_EQ(result.pages, 1);
  EXPECT_EQ(out, Convert(raster, Settings("*TillCutter: True\n")).bytes);
  // ConvertRasterBytes appends to its output, so the string is emptied before the next check.
  out.clear();
  EXPECT_EQ(rastertotill::ConvertRasterBytes("%PDF-1.4", {}, out).pages, 0);
  EXPECT_EQ(out, "");
}

// Byte-swapped compressed headers asking for lines of gigabytes (found by the raster harness): libcups
// callocs the line from the header's figures and gives up on the header; the job holds no pages and
// nothing goes to the printer.
TEST(RasterToEscPos, AHeaderWithAHugeLineConvertsToNothing) {
  for (const char* name : {"huge_line_header.ras", "huge_line_header_2.ras"}) {
    SCOPED_TRACE(name);
    std::ifstream file(tillkit::testing::SourceDir() + "/drivers/rastertotill/testdata/" + name,
                       std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as the
    // declaration of a function.
    const std::string raster((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    // A test file that was not found would read as empty and convert to nothing too, letting the
    // checks below pass without testing the header.
    ASSERT_FALSE(raster.empty());
    std::string out;
    const auto result =
        rastertotill::ConvertRasterBytes(raster, Settings("*TillCutter: True\n"), out);
    EXPECT_EQ(result.pages, 0);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
