// SPDX-License-Identifier: Apache-2.0
// 2D symbols as the printer prints them from bytes written after the command reference (GS ( k for
// PDF417, QR Code, DataMatrix and Aztec; GS Z with ESC Z), read back with ZXing: the symbol carries
// the data sent, with the settings sent. Commands the printer does not know are skipped by their
// length and never print as text.
#include "opos/vprinter/escpos_builder.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/test_support.h"

#include <gtest/gtest.h>

namespace vprinter {
namespace {

using test::InkBoxOf;

// Renders raw command bytes and checks the resulting page and report. Cases() lists commands with
// the text, format, error correction level and ink size they should give, and the first test
// decodes each printed symbol and compares. The remaining tests cover data bytes, placement on the
// line, skipped commands, refused symbols and page mode. Expected sizes are written as modules
// times dots per module, so a wrong setting shows up as a wrong width or height even when the
// symbol still decodes.
constexpr int kPdf417 = 48, kQr = 49, kAztec = 53, kDataMatrix = 54;

struct Printed {
  Bitmap page;
  std::string notes;
};

Printed Print(const std::string& bytes) {
  RenderedJob job = RenderBytes(bytes);
  Printed p;
  p.notes = job.report.Text();
  // Only the first page is kept. If the job has none, the page stays a default Bitmap, and the
  // decoding check is what fails.
  if (!job.pages.empty()) p.page = job.pages[0];
  return p;
}

// The trailing fields have defaults, so an entry can stop after the last thing it checks.
struct Case {
  const char* what;
  std::string bytes;
  std::string text;           // decoded
  std::string format;         // ZXing's name
  std::string ec_level = "";  // "" when not checked
  int width = 0, height = 0;  // of the ink, in dots; 0 when not checked
  std::string note = "";      // a note expected in the report ("" none at all)
};

EscPosBuilder Qr(int model, int module, int level) {
  EscPosBuilder b;
  // Model and level are passed as the command encodes them, 49-51 and 48-51, while the module size
  // is a plain number. The second byte of function 65 is not read by the printer's handler.
  b.SymbolFunction(kQr, 65, {model, 0})
      .SymbolFunction(kQr, 67, {module})
      .SymbolFunction(kQr, 69, {level});
  return b;
}

std::vector<Case> Cases() {
  // 38 bytes long. The ESC Z case below sends this length as a single byte and expects "38 bytes"
  // in its note, so a change here has to be carried over there.
  const std::string url = "https://tillkit.example/r/0042?t=18.90";
  std::vector<Case> c;
  // QR Code model 2: every error correction level; module sizes 1 to 16 (a version 1 symbol is 21 modules).
  const char* levels = "LMQH";
  // The codes 48 to 51 must decode as L, M, Q and H in this order, the order of the letters in
  // `levels`.
  for (int level = 0; level < 4; ++level)
    c.push_back({"QR level", Qr(50, 3, 48 + level).SymbolStore(kQr, url).SymbolPrint(kQr).str(),
                 url, "QRCode", std::string(1, levels[level])});
  // Five digits fit version 1 at level L, so the width is fixed by the module size alone: 21 * 5 =
  // 105 dots, and 21 * 16 = 336 still fits the 576-dot paper.
  for (int module : {1, 2, 5, 16})
    c.push_back({"QR module", Qr(50, module, 48).SymbolStore(kQr, "12345").SymbolPrint(kQr).str(),
                 "12345", "QRCode", "L", 21 * module, 21 * module});
  c.push_back({"QR model 1", Qr(49, 4, 49).SymbolStore(kQr, "MODEL ONE").SymbolPrint(kQr).str(),
               "MODEL ONE", "QRCode", "M", 0, 0, "QR Code model 1 is printed as model 2"});
  // Five digits are the most the smallest Micro QR holds. It is 11 modules wide, here 44 dots.
  c.push_back({"Micro QR", Qr(51, 4, 48).SymbolStore(kQr, "12345").SymbolPrint(kQr).str(), "12345",
               "MicroQRCode", "", 11 * 4, 11 * 4});
  // Defaults of a fresh printer: model 2, module 3, level L.
  c.push_back({"QR defaults", EscPosBuilder().SymbolStore(kQr, "hello").SymbolPrint(kQr).str(),
               "hello", "QRCode", "L", 63, 63});
  // A fresh printer is at level L, so the M expected here has to come from the setup that the
  // QrCode helper sends.
  c.push_back({"QR UTF-8 Chinese",
               EscPosBuilder().QrCode("\xE6\x94\xB6\xE6\xAC\xBE 18.90 \xE5\x85\x83").str(),
               "\xE6\x94\xB6\xE6\xAC\xBE 18.90 \xE5\x85\x83", "QRCode", "M"});
  // PDF417: columns (17 modules each, 69 for start, stop and row indicators), module width, row
  // height in module widths, error correction level or ratio, truncated (35 modules of overhead).
  auto pdf = [](std::initializer_list<std::pair<int, std::vector<int>>> functions) {
    EscPosBuilder b;
    // Each pair becomes one command, its numbers turned into raw bytes. An empty list leaves the
    // PDF417 defaults in force.
    for (auto& [fn, params] : functions) {
      std::string p;
      for (int v : params) p += char(v);
      b.SymbolFunction(kPdf417, fn, p);
    }
    return b;
  };
  const std::string ticket = "TICKET 0042 GATE B";
  c.push_back({"PDF417 defaults", pdf({}).SymbolStore(kPdf417, ticket).SymbolPrint(kPdf417).str(),
               ticket, "PDF417"});
  // 3 columns make 51 + 69 = 120 modules, which is 240 dots at 2 dots each.
  c.push_back({"PDF417 columns and module",
               pdf({{65, {3}}, {67, {2}}}).SymbolStore(kPdf417, ticket).SymbolPrint(kPdf417).str(),
               ticket, "PDF417", "", (17 * 3 + 69) * 2});
  // The width is (34 + 69) * 3 = 309 dots. Each of the 20 rows is 3 * 4 = 12 dots high, 240 in
  // all, which shows that the row height multiplies the module width.
  c.push_back({"PDF417 rows and row height",
               pdf({{65, {2}}, {66, {20}}, {67, {3}}, {68, {4}}})
                   .SymbolStore(kPdf417, ticket)
                   .SymbolPrint(kPdf417)
                   .str(),
               ticket, "PDF417", "", (17 * 2 + 69) * 3, 20 * 3 * 4});
  // The level travels as a digit after the mode byte 48, so 53 asks for level 5.
  c.push_back(
      {"PDF417 level 5",
       pdf({{65, {4}}, {69, {48, 48 + 5}}}).SymbolStore(kPdf417, ticket).SymbolPrint(kPdf417).str(),
       ticket, "PDF417", "5"});
  // 40 means four times the data. For the 18 bytes of the ticket that comes to 68 correction
  // codewords and so level 6, though the case checks only that the symbol reads back.
  c.push_back(
      {"PDF417 ratio",
       pdf({{65, {4}}, {69, {49, 40}}}).SymbolStore(kPdf417, ticket).SymbolPrint(kPdf417).str(),
       ticket, "PDF417"});
  // Truncation takes the overhead from 69 to 35 modules: (51 + 35) * 2 = 172 dots.
  c.push_back({"PDF417 truncated",
               pdf({{65, {3}}, {67, {2}}, {70, {1}}})
                   .SymbolStore(kPdf417, ticket)
                   .SymbolPrint(kPdf417)
                   .str(),
               ticket, "PDF417", "", (17 * 3 + 35) * 2});
  // DataMatrix: square (smallest, or columns x rows), rectangular; module size.
  c.push_back({"DataMatrix square",
               EscPosBuilder()
                   .SymbolFunction(kDataMatrix, 67, {4})
                   .SymbolStore(kDataMatrix, "DM-2024-0042")
                   .SymbolPrint(kDataMatrix)
                   .str(),
               "DM-2024-0042", "DataMatrix", "", 14 * 4, 14 * 4});
  // Two characters would fit a far smaller square, so the 96 dots prove that the asked size is
  // used, at the default module of 3.
  c.push_back({"DataMatrix 32x32",
               EscPosBuilder()
                   .SymbolFunction(kDataMatrix, 66, {48, 32, 32})
                   .SymbolStore(kDataMatrix, "DM")
                   .SymbolPrint(kDataMatrix)
                   .str(),
               "DM", "DataMatrix", "", 32 * 3, 32 * 3});
  // Zero for columns and rows leaves the size open but keeps the shape: the smallest rectangle, 18
  // x 8, holds this text and prints 90 x 40 dots.
  c.push_back({"DataMatrix rectangle",
               EscPosBuilder()
                   .SymbolFunction(kDataMatrix, 66, {49, 0, 0})
                   .SymbolFunction(kDataMatrix, 67, {5})
                   .SymbolStore(kDataMatrix, "RECT12")
                   .SymbolPrint(kDataMatrix)
                   .str(),
               "RECT12", "DataMatrix", "", 18 * 5, 8 * 5});
  // Columns are sent first. Swapped, the command would ask for 16 columns by 36 rows, a size
  // DataMatrix does not have.
  c.push_back({"DataMatrix 36x16",
               EscPosBuilder()
                   .SymbolFunction(kDataMatrix, 66, {49, 36, 16})
                   .SymbolStore(kDataMatrix, "RECT")
                   .SymbolPrint(kDataMatrix)
                   .str(),
               "RECT", "DataMatrix", "", 36 * 3, 16 * 3});
  // Aztec: the smallest symbol, compact and full range with their layers, error correction.
  c.push_back({"Aztec",
               EscPosBuilder()
                   .SymbolFunction(kAztec, 67, {4})
                   .SymbolStore(kAztec, "Aztec 42")
                   .SymbolPrint(kAztec)
                   .str(),
               "Aztec 42", "Aztec", "", 15 * 4, 15 * 4});
  // A compact symbol measures 11 modules plus 4 per layer: 11 + 12 = 23.
  c.push_back({"Aztec compact 3 layers",
               EscPosBuilder()
                   .SymbolFunction(kAztec, 66, {49, 3})
                   .SymbolStore(kAztec, "Az")
                   .SymbolPrint(kAztec)
                   .str(),
               "Az", "Aztec", "", 23 * 3, 23 * 3});
  // A full-range symbol starts from 15 modules, so 2 layers give 15 + 8 = 23, the same width as
  // the compact symbol with 3.
  c.push_back({"Aztec full 2 layers",
               EscPosBuilder()
                   .SymbolFunction(kAztec, 66, {48, 2})
                   .SymbolStore(kAztec, "Az")
                   .SymbolPrint(kAztec)
                   .str(),
               "Az", "Aztec", "", 23 * 3, 23 * 3});
  // 50 is the highest percentage that prints without a note, and the empty note field makes the
  // test insist on that.
  c.push_back({"Aztec 50 %",
               EscPosBuilder()
                   .SymbolFunction(kAztec, 69, {50})
                   .SymbolStore(kAztec, url)
                   .SymbolPrint(kAztec)
                   .str(),
               url, "Aztec"});
  // GS Z n selects the symbology, ESC Z v r k nL nH prints it at once.
  c.push_back({"ESC Z QR", std::string("\x1b\x40\x1d\x5a\x02\x1b\x5a\x03\x4c\x06\x05\x00hello", 17),
               "hello", "QRCode", "L", 29 * 6, 29 * 6});
  // A version too small for the data: the smallest that holds it, as node-escpos users rely on.
  c.push_back(
      {"ESC Z QR version too small",
       std::string("\x1d\x5a\x02\x1b\x5a\x01M\x04", 8) + char(url.size()) + '\0' + url, url,
       "QRCode", "M", 0, 0,
       "QR Code: version 1 cannot hold 38 bytes; the smallest version that can is printed"});
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, \x00
  // would swallow ABCDE. The explicit length of 15 is needed as the bytes contain zeros.
  c.push_back({"ESC Z QR level H",
               std::string("\x1d\x5a\x02\x1b\x5a\x00H\x04\x05\x00"
                           "ABCDE",
                           15),
               "ABCDE", "QRCode", "H"});
  // Starts with GS w 2, since ESC Z takes its PDF417 module width from there: (68 + 69) * 2 = 274
  // dots. \x12 is 18, the length of the ticket text, and must change with it.
  c.push_back({"ESC Z PDF417",
               std::string("\x1dw\x02\x1d\x5a\x00\x1b\x5a\x04\x02\x03\x12\x00", 13) + ticket,
               ticket, "PDF417", "2", (17 * 4 + 69) * 2});
  // Split after \x00 for the same reason, D being a hex digit. Six characters are one too many for
  // 12 x 12, so the symbol is 14 modules wide.
  c.push_back({"ESC Z DataMatrix",
               std::string("\x1d\x5a\x01\x1b\x5a\x00\x00\x05\x06\x00"
                           "DM-ESC",
                           16),
               "DM-ESC", "DataMatrix", "", 14 * 5, 14 * 5});
  return c;
}

TEST(vprinter2DSymbols, EveryFunctionPrintsASymbolThatReadsBack) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Printed p = Print(c.bytes);
    if (c.note.empty()) {
      // An entry without a note demands an empty report, so an unexpected complaint fails the case
      // even if the symbol reads well.
      EXPECT_EQ(p.notes, "");
    } else {
      EXPECT_NE(p.notes.find(c.note), std::string::npos) << p.notes;
    }
    const test::Decoded d = test::ReadSymbol(p.page);
    // Stops the whole test, not just this case: the comparisons below mean nothing without a
    // decoded symbol, and later cases then do not run.
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.format, c.format);
    if (!c.ec_level.empty()) {
      EXPECT_EQ(d.ec_level, c.ec_level);
    }
    const auto box = InkBoxOf(p.page);
    if (c.width) {
      EXPECT_EQ(box.width(), c.width);
    }
    if (c.height) {
      EXPECT_EQ(box.height(), c.height);
    }
  }
}

TEST(vprinter2DSymbols, GbkDataIsStoredAsItsBytes) {
  // 支付 18.90 元 in GBK: the symbol holds the GBK bytes, which a reader told GBK reads back.
  const std::string gbk = "\xD6\xA7\xB8\xB6 18.90 \xD4\xAA";
  const Printed p = Print(EscPosBuilder().QrCode(gbk).str());
  // GB18030 extends GBK, so these bytes read the same in both; the reader returns the text as
  // UTF-8.
  EXPECT_EQ(test::ReadSymbol(p.page, "GB18030").text,
            "\xE6\x94\xAF\xE4\xBB\x98 18.90 \xE5\x85\x83");
}

TEST(vprinter2DSymbols, SymbolsFollowTheAlignmentAndStandOnTheirOwnLines) {
  // "AB" has no line end of its own, so the symbol has to finish that line before it prints.
  const std::string centred =
      EscPosBuilder().Align(1).Text("AB").QrCode("centre", 4).Line("CD").str();
  const Printed p = Print(centred);
  EXPECT_EQ(p.notes, "");
  const auto text_rows = test::InkedRowRuns(p.page);
  ASSERT_EQ(text_rows.size(), 3u);  // "AB", the symbol, "CD"
  // Limits the box to the rows from the start of the symbol to the start of "CD", which keeps the
  // text out of the measurement.
  const auto symbol = InkBoxOf(p.page, 0, text_rows[1], 576, text_rows[2]);
  // `right` is the last inked column, hence the extra 1. A symbol 84 dots wide from 246 to 329
  // leaves 246 dots on both sides; the tolerance of 1 is for an odd remainder.
  EXPECT_NEAR(symbol.left, 576 - symbol.right - 1, 1);
  EXPECT_EQ(test::ReadSymbol(p.page).text, "centre");
  const auto right = InkBoxOf(Print(EscPosBuilder().Align(2).QrCode("right", 4).str()).page);
  // Columns count from 0, so 575 is the last of 576.
  EXPECT_EQ(right.right, 575);
}

TEST(vprinter2DSymbols, UnknownFunctionsAreSkippedByTheirLengthAndNeverPrinted) {
  struct Skipped {
    std::string bytes, note;
  } skipped[] = {
      {EscPosBuilder().SymbolFunction(kQr, 99, "Lhello").str(), "function 49/99 is unknown"},
      {EscPosBuilder().SymbolFunction(50, 80, "0Lhello").str(), "MaxiCode"},
      {EscPosBuilder().SymbolFunction(51, 80, "0Lhello").str(), "GS1 DataBar"},
      {EscPosBuilder().SymbolFunction(77, 80, "0Lhello").str(), "symbology 77 is unknown"},
      {EscPosBuilder().SymbolFunction(kQr, 82, {'0'}).str(), "size information is not sent"},
      {EscPosBuilder().SymbolFunction(kQr, 67, {0}).SymbolFunction(kQr, 67, {17}).str(),
       "module size 0 is outside 1-16"},
      {EscPosBuilder().SymbolFunction(kQr, 67, "").str(), "without its parameter"},
      {EscPosBuilder().Bytes({0x1D, '(', 'k', 1, 0, kQr}).str(),
       "shorter than its symbology and function"},
      {EscPosBuilder().Bytes({0x1D, 'Z', 7}).str(), "GS Z 7 is no 2D symbology"},
  };
  for (const auto& s : skipped) {
    SCOPED_TRACE(testing::PrintToString(s.bytes));
    // The X after the command shows where reading resumes: bytes left over from the command would
    // print before it and push it to the right.
    RenderedJob job = RenderBytes(s.bytes + "X\n");
    EXPECT_NE(job.report.Text().find(s.note), std::string::npos) << job.report.Text();
    ASSERT_EQ(job.pages.size(), 1u);
    // A last inked column below 12 means that nothing but the first 12-dot character cell has ink.
    EXPECT_EQ(InkBoxOf(job.pages[0]).right / 12, 0) << "only the X prints";
  }
}

TEST(vprinter2DSymbols, SymbolsThatCannotPrintAreNotedNotPrinted) {
  // 324 bytes. At 16 dots per module only 36 modules fit into 576 dots, too few for this much
  // data, and a 10 x 10 DataMatrix holds just a few characters.
  const std::string long_url = "https://tillkit.example/" + std::string(300, 'a');
  // In the ESC Z entry, \xA0\x0F is 160 + 15 * 256 = 4000 bytes. The largest QR Code holds 2953,
  // so the retry with a free version fails as well.
  struct Refused {
    std::string bytes, note;
  } refused[] = {
      {EscPosBuilder().SymbolPrint(kQr).str(), "QR Code not printed: no data is stored"},
      {EscPosBuilder()
           .SymbolFunction(kQr, 67, {16})
           .SymbolStore(kQr, long_url)
           .SymbolPrint(kQr)
           .str(),
       "wider than the print area"},
      {std::string("\x1d\x5a\x02\x1b\x5a\x01L\x03\xA0\x0F", 10) + std::string(4000, 'a'),
       "QR Code not printed"},
      {EscPosBuilder()
           .SymbolFunction(kDataMatrix, 66, {48, 10, 10})
           .SymbolStore(kDataMatrix, long_url)
           .SymbolPrint(kDataMatrix)
           .str(),
       "DataMatrix not printed"},
      {EscPosBuilder()
           .SymbolFunction(kDataMatrix, 66, {48, 11, 11})
           .SymbolStore(kDataMatrix, "x")
           .SymbolPrint(kDataMatrix)
           .str(),
       "no square symbol of 11 columns"},
      // ESC @ forgets the stored data.
      {EscPosBuilder().SymbolStore(kQr, "gone").Initialize().SymbolPrint(kQr).str(),
       "no data is stored"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.note);
    RenderedJob job = RenderBytes(r.bytes);
    // A refused symbol may leave no page at all or a blank one; both count as not printed.
    EXPECT_TRUE(job.pages.empty() || !job.pages[0].HasInk());
    EXPECT_NE(job.report.Text().find(r.note), std::string::npos) << job.report.Text();
  }
  // The stored data stays after printing: function 81 prints it again.
  RenderedJob twice =
      RenderBytes(EscPosBuilder().QrCode("again").FeedDots(8).SymbolPrint(kQr).str());
  // The 8 dots fed between the two symbols make them separate runs of inked rows.
  EXPECT_EQ(test::InkedRowRuns(twice.pages[0]).size(), 2u);
}

TEST(vprinter2DSymbols, PageModeTurnsTheSymbol) {
  // ESC L, direction 1 (turned left), the symbol, FF.
  const Printed p = Print(
      EscPosBuilder().Bytes({0x1B, 'L', 0x1B, 'T', 1}).QrCode("turned", 4).Bytes({0x0C}).str());
  EXPECT_EQ(p.notes, "");
  EXPECT_EQ(test::ReadSymbol(p.page).text, "turned");
}

}  // namespace
}  // namespace vprinter
