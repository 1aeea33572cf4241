// SPDX-License-Identifier: Apache-2.0
// Every barcode symbology the printer takes is printed through the interpreter and read back with
// ZXing: the bars carry exactly the data that was sent.
#include "opos/vprinter/barcode_encoder.h"
#include "opos/vprinter/escpos_builder.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/test_support.h"

#include <gtest/gtest.h>

namespace vprinter {
namespace {

struct Symbol {
  int m;                // GS k m (function B)
  std::string data;     // as sent
  std::string decoded;  // as ZXing reads it
  std::string format;   // ZXing's name of the symbology
  std::string human_readable;
};

const Symbol kSymbols[] = {
    {65, "01234567890", "012345678905", "UPC-A", "012345678905"},
    {65, "012345678905", "012345678905", "UPC-A", "012345678905"},
    {66, "01210000003", "01200313", "UPC-E", "01200313"},  // UPC-A message compressed to UPC-E
    {66, "123456", "01234565", "UPC-E", "01234565"},
    {66, "01234565", "01234565", "UPC-E", "01234565"},
    {67, "590123412345", "5901234123457", "EAN-13", "5901234123457"},
    {68, "9638507", "96385074", "EAN-8", "96385074"},
    {69, "TILL-42 $/+%", "TILL-42 $/+%", "Code39", "*TILL-42 $/+%*"},
    {69, "*CODE39*", "CODE39", "Code39", "*CODE39*"},
    {70, "1234567890", "1234567890", "ITF", "1234567890"},
    {71, "A40156B", "A40156B", "Codabar", "A40156B"},
    {72, "TILLKIT-93 abc", "TILLKIT-93 abc", "Code93", "TILLKIT-93 abc"},
    {73, "{BTillkit 128", "Tillkit 128", "Code128", "Tillkit 128"},
    {73, std::string("{C\x0c\x22\x38", 5), "123456", "Code128", "123456"},
    {73, std::string("{BNo.{C\x0c\x22\x38{AX", 13), "No.123456X", "Code128", "No.123456X"},
    {73, "{Ba{{b", "a{b", "Code128", "a{b"},
};

Bitmap PrintBarcode(const Symbol& s, int module, int position = 0) {
  RenderedJob job = RenderBytes(EscPosBuilder()
                                    .BarcodeHeight(50)
                                    .BarcodeModule(module)
                                    .BarcodeText(position)
                                    .Barcode(s.m, s.data)
                                    .str());
  EXPECT_EQ(job.report.Count(), 0u) << job.report.Text();
  return job.pages.empty() ? Bitmap() : job.pages[0];
}

TEST(vprinterBarcodes, EverySymbologyDecodesBackToItsData) {
  for (const auto& s : kSymbols)
    for (int module : {2, 3}) {
      SCOPED_TRACE(testing::Message()
                   << s.format << " " << testing::PrintToString(s.data) << " module " << module);
      std::string format;
      EXPECT_EQ(test::DecodeBarcode(PrintBarcode(s, module), &format), s.decoded);
      EXPECT_EQ(format, s.format);
    }
}

TEST(vprinterBarcodes, HumanReadableTextIsTheDataAsPrinted) {
  for (const auto& s : kSymbols) {
    const auto bars = EncodeBarcode(*SymbologyOfCommand(s.m), s.data);
    ASSERT_TRUE(bars.barcode) << bars.error;
    EXPECT_EQ(bars.barcode->human_readable, s.human_readable);
  }
}

TEST(vprinterBarcodes, HeightModuleWidthAndTextPositionShapeTheSymbol) {
  const Symbol code39{69, "*CODE39*", "CODE39", "Code39", "*CODE39*"};
  const auto narrow = test::InkBoxOf(PrintBarcode(code39, 2));
  const auto wide = test::InkBoxOf(PrintBarcode(code39, 4));
  EXPECT_EQ(wide.width(), narrow.width() * 2);
  EXPECT_EQ(narrow.height(), 50);  // GS h 50, no text
  // Text below (GS H 2), above (1), both (3): a font A line of 24 dots and a 2-dot gap each.
  struct Case {
    int position, height, bars_top;
  } cases[] = {{1, 76, 26}, {2, 76, 0}, {3, 102, 26}};
  for (const auto& c : cases) {
    const Bitmap page = PrintBarcode(code39, 2, c.position);
    EXPECT_EQ(page.height(), c.height) << "position " << c.position;
    // A row in the bars is mostly ink; the bars start where expected.
    EXPECT_GT(page.InkIn(0, c.bars_top, 576, c.bars_top + 1), narrow.width() / 3);
    EXPECT_EQ(test::DecodeBarcode(page), code39.decoded);
  }
}

TEST(vprinterBarcodes, InvalidDataIsRefusedWithAReason) {
  struct Case {
    int m;
    std::string data, reason;
  } cases[] = {
      {65, "0123456789A", "UPC-A takes 11 or 12 digits"},
      {65, "012345678901", "check digit"},
      {66, "01234567890", "does not compress"},
      {66, "01234566", "check digit"},
      {67, "12345", "EAN-13 takes 12 or 13 digits"},
      {70, "12345", "even number"},
      {71, "12345", "Codabar data must begin and end"},
      {73, "ABC", "must begin with {A, {B or {C"},
      {73, "{C\x64", "values 0-99"},
      {69, "lower", "Code 39"},
  };
  for (const auto& c : cases) {
    RenderedJob job = RenderBytes(EscPosBuilder().Barcode(c.m, c.data).str());
    EXPECT_TRUE(job.pages.empty()) << c.data;
    ASSERT_EQ(job.report.Count(), 1u) << c.data;
    EXPECT_NE(job.report.notes()[0].find(c.reason), std::string::npos) << job.report.notes()[0];
  }
  // Wider than the paper at module width 6: refused, not cut off.
  RenderedJob wide =
      RenderBytes(EscPosBuilder().BarcodeModule(6).Barcode(69, "TOO-WIDE-FOR-PAPER").str());
  EXPECT_TRUE(wide.pages.empty());
  EXPECT_NE(wide.report.Text().find("wider than the print area"), std::string::npos);
}

TEST(vprinterBarcodes, FunctionAWithNulTerminatorPrintsTheSame) {
  const std::string nul_terminated =
      EscPosBuilder().Bytes({0x1D, 'k', 4}).Text("FUNC-A").Bytes({0}).str();
  RenderedJob job = RenderBytes(nul_terminated);
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(test::DecodeBarcode(job.pages[0]), "FUNC-A");
}

}  // namespace
}  // namespace vprinter
