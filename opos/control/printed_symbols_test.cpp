// SPDX-License-Identifier: Apache-2.0
// PrintBarCode's 2D symbologies from the control's dispatch interface to the paper and back: what the
// control sends is printed by the kit's virtual printer and read with ZXing. Chinese text survives
// both ways in (GBK for PTR_BCS_QRCODE, UTF-8 for PTR_BCS_UQRCODE); alignment, rotated printing,
// 58 mm paper, the device entry's QR error correction and refusals are shown on the printed symbols.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstring>

#include "opos/control/dispatch_ids.h"
#include "opos/control/pos_printer_control.h"
#include "opos/testing/device_store.h"
#include "opos/testing/dispatch_calls.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/test_support.h"

namespace opos {
namespace {

using opos::testing::AddDevice;
using opos::testing::LinkPort;
using opos::testing::TestDevice;

// Prints into a plain file that stands for the printer and reads the symbols back from it. SetUp
// links lpt1 to the file, Start registers a device entry and brings a new control to the enabled
// state, PrintBarCode and Method give it work, and Printed closes the device and renders the
// collected bytes as pages. The order matters: printing needs Start first, and after Printed
// another Start is needed. Sizes go in as hundredths of a millimetre, because Start selects metric
// units, while pages are measured in dots, 8 to the millimetre.
class PrintedSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TILLKIT_WOW64", "0", 1);
    tillkit::testing::WriteFile(paper_, "");
    LinkPort("lpt1", paper_);
  }
  void TearDown() override { ::unsetenv("TILLKIT_WOW64"); }

  LONG Method(DISPID id, std::vector<VARIANT> args) {
    return opos::testing::CallMethod(*control_, id, std::move(args));
  }
  LONG Get(DISPID id) { return opos::testing::GetLong(*control_, id); }
  // Opens, claims and enables the device in metric units, as the test dialog does.
  void Start(const TestDevice& device = TestDevice{}, const char* qr_level = nullptr) {
    const std::string key = AddDevice(device);
    // A null level leaves the value out of the registry, so the device falls back on its default.
    if (qr_level) {
      HKEY k = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k),
                ERROR_SUCCESS);
      // The size of a REG_SZ value counts the terminating NUL, so "h" is stored as 2 bytes.
      RegSetValueExA(k, "QRErrorLevel", 0, REG_SZ, reinterpret_cast<const BYTE*>(qr_level),
                     DWORD(strlen(qr_level) + 1));
      RegCloseKey(k);
    }
    // A new control for each Start lets one test go through several device entries in turn.
    control_ = std::make_unique<PosPrinterControl>();
    ASSERT_EQ(Method(dispid::kOpen, {VARIANT::String(u"P1")}), OPOS_SUCCESS);
    ASSERT_EQ(Method(dispid::kClaimDevice, {VARIANT::Long(500)}), OPOS_SUCCESS);
    DISPPARAMS on{{VARIANT::Bool(TRUE)}}, metric{{VARIANT::Long(PTR_MM_METRIC)}};
    control_->Invoke(dispid::kDeviceEnabled, DISPATCH_PROPERTYPUT, on, nullptr);
    control_->Invoke(dispid::kMapMode, DISPATCH_PROPERTYPUT, metric, nullptr);
    // The two property puts hand back no OPOS result here, so ResultCode is read after them.
    ASSERT_EQ(Get(dispid::kResultCode), OPOS_SUCCESS);
  }
  // Alignment is one of the PTR_BC_ constants or a distance from the left edge in the same metric
  // units as height and width.
  LONG PrintBarCode(const BSTR& data, LONG symbology, LONG height, LONG width,
                    LONG alignment = PTR_BC_CENTER) {
    return Method(dispid::kPrintBarCode,
                  {VARIANT::Long(PTR_S_RECEIPT), VARIANT::String(data), VARIANT::Long(symbology),
                   VARIANT::Long(height), VARIANT::Long(width), VARIANT::Long(alignment),
                   VARIANT::Long(PTR_BC_TEXT_NONE)});
  }
  // Closes the device and prints what it was sent: one page per cut.
  vprinter::RenderedJob Printed(int paper_mm = 80) {
    // The close comes before the read, so the file is complete when it is rendered.
    Method(dispid::kClose, {});
    vprinter::PrinterOptions options;
    options.paper_mm = paper_mm;
    vprinter::RenderedJob job = vprinter::RenderBytes(tillkit::testing::ReadFile(paper_), options);
    // An empty report means that the renderer had nothing to remark on in the byte stream.
    EXPECT_EQ(job.report.Text(), "");
    return job;
  }

  // Declared first because the initializer of paper_ calls prefix_.dir(). Members are destroyed in
  // reverse order, so the control goes before the directory's owner.
  tillkit::testing::TempPrefix prefix_;
  std::string paper_ = prefix_.dir() + "/paper.bin";
  std::unique_ptr<PosPrinterControl> control_;
};

TEST_F(PrintedSymbols, EverySymbologyReadsBackWithItsData) {
  struct Case {
    LONG symbology;
    BSTR data;
    const char* format;
    std::string text;           // UTF-8, as read
    const char* character_set;  // how the reader takes bytes without ECI ("": ZXing guesses)
  } cases[] = {
      {PTR_BCS_QRCODE, u"https://pay.tillkit.example/r/0042?amount=45.14", "QRCode",
       "https://pay.tillkit.example/r/0042?amount=45.14", ""},
      // 支付 18.90 元: the control passes GBK, the ANSI code page, into the symbol.
      {PTR_BCS_QRCODE, u"\u652F\u4ED8 18.90 \u5143", "QRCode",
       "\xE6\x94\xAF\xE4\xBB\x98 18.90 \xE5\x85\x83", "GB18030"},
      // The same and a character GBK lacks (U+1F9FE), as UTF-8.
      {PTR_BCS_UQRCODE, u"\u652F\u4ED8 18.90 \u5143 \U0001F9FE", "QRCode",
       "\xE6\x94\xAF\xE4\xBB\x98 18.90 \xE5\x85\x83 \xF0\x9F\xA7\xBE", ""},
      {PTR_BCS_PDF417, u"INV 2024-0042|TILLKIT MARKET|45.14", "PDF417",
       "INV 2024-0042|TILLKIT MARKET|45.14", ""},
      {PTR_BCS_DATAMATRIX, u"(01)09501101530003", "DataMatrix", "(01)09501101530003", ""},
      {PTR_BCS_AZTEC, u"TICKET 0042 GATE B", "Aztec", "TICKET 0042 GATE B", ""},
  };
  Start();
  const LONG line = Get(dispid::kRecLineWidth);
  // One cut per symbol puts case i on page i, which the second loop relies on.
  for (const auto& c : cases) {
    EXPECT_EQ(PrintBarCode(c.data, c.symbology, 3000, line), OPOS_SUCCESS) << c.format;
    EXPECT_EQ(Method(dispid::kCutPaper, {VARIANT::Long(100)}), OPOS_SUCCESS);
  }
  const vprinter::RenderedJob job = Printed();
  // Fatal on a mismatch, because the loop below indexes pages by case number.
  ASSERT_EQ(job.pages.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].format);
    const auto read = vprinter::test::ReadSymbol(job.pages[i], cases[i].character_set);
    EXPECT_EQ(read.format, cases[i].format);
    EXPECT_EQ(read.text, cases[i].text);
    // At most 30 mm (240 dots) tall, and centred.
    const auto ink = vprinter::test::InkBoxOf(job.pages[i]);
    EXPECT_LE(ink.height(), 240);
    // The line is 576 dots wide, columns 0 to 575, so equal margins mean left == 575 - right: ink
    // from 188 to 387 leaves 188 on both sides. The tolerance of 1 covers an odd remainder.
    EXPECT_NEAR(ink.left, 575 - ink.right, 1);
  }
}

TEST_F(PrintedSymbols, TheDeviceEntryChoosesTheQrErrorCorrection) {
  for (const char* level : {"M", "h", "Q", "L"}) {
    SCOPED_TRACE(level);
    // The "M" pass writes no registry value and so checks that M is the default.
    Start(TestDevice{}, std::string(level) == "M" ? nullptr : level);
    ASSERT_EQ(PrintBarCode(u"LEVEL", PTR_BCS_QRCODE, 2000, 2000), OPOS_SUCCESS);
    const auto read = vprinter::test::ReadSymbol(Printed().pages.at(0));
    EXPECT_EQ(read.text, "LEVEL");
    // The entry may be in lower case: "h" must read back as level H.
    EXPECT_EQ(read.ec_level, std::string(1, char(std::toupper(level[0]))));
    // Emptied for the next pass, which looks at page 0 and would otherwise find this level's
    // symbol there.
    tillkit::testing::WriteFile(paper_, "");
  }
  // Anything else keeps the device from opening.
  const std::string key = AddDevice(TestDevice{});
  HKEY k = nullptr;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k);
  RegSetValueExA(k, "QRErrorLevel", 0, REG_SZ, reinterpret_cast<const BYTE*>("X"), 2);
  RegCloseKey(k);
  PosPrinterControl c;
  DISPPARAMS open{{VARIANT::String(u"P1")}};
  VARIANT v;
  // Invoked directly, since Method works on control_ and this is a separate control; the result of
  // Open arrives in v.
  c.Invoke(dispid::kOpen, DISPATCH_METHOD, open, &v);
  EXPECT_EQ(v.lVal, OPOS_E_ILLEGAL);
}

TEST_F(PrintedSymbols, AlignmentRotationAndNarrowPaper) {
  Start();
  ASSERT_EQ(PrintBarCode(u"right", PTR_BCS_QRCODE, 1500, 1500, PTR_BC_RIGHT), OPOS_SUCCESS);
  Method(dispid::kCutPaper, {VARIANT::Long(100)});
  ASSERT_EQ(PrintBarCode(u"at 10 mm", PTR_BCS_DATAMATRIX, 1000, 1000, 1000),
            OPOS_SUCCESS);  // 10 mm from the left
  Method(dispid::kCutPaper, {VARIANT::Long(100)});
  // Turned, only with PTR_RP_BARCODE.
  ASSERT_EQ(
      Method(dispid::kRotatePrint, {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(PTR_RP_LEFT90)}),
      OPOS_SUCCESS);
  EXPECT_EQ(PrintBarCode(u"turned", PTR_BCS_QRCODE, 2000, 2000), OPOS_E_ILLEGAL);
  // The first rotation is ended before one with the barcode flag begins.
  Method(dispid::kRotatePrint, {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(PTR_RP_NORMAL)});
  ASSERT_EQ(Method(dispid::kRotatePrint,
                   {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(PTR_RP_LEFT90 | PTR_RP_BARCODE)}),
            OPOS_SUCCESS);
  ASSERT_EQ(PrintBarCode(u"turned", PTR_BCS_QRCODE, 2000, 2000), OPOS_SUCCESS);
  // Ends the rotated block. No cut follows, so what remains after the second cut makes up the
  // third page.
  Method(dispid::kRotatePrint, {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(PTR_RP_NORMAL)});
  const vprinter::RenderedJob job = Printed();
  ASSERT_EQ(job.pages.size(), 3u);
  EXPECT_EQ(vprinter::test::ReadSymbol(job.pages[0]).text, "right");
  // 575 is the last column of the 576-dot line, so the symbol touches the right edge.
  EXPECT_EQ(vprinter::test::InkBoxOf(job.pages[0]).right, 575);
  EXPECT_EQ(vprinter::test::ReadSymbol(job.pages[1]).text, "at 10 mm");
  // 1000 hundredths of a millimetre are 10 mm, at 8 dots each 80 dots.
  EXPECT_NEAR(vprinter::test::InkBoxOf(job.pages[1]).left, 80, 1);
  EXPECT_EQ(vprinter::test::ReadSymbol(job.pages[2]).text, "turned");
}

TEST_F(PrintedSymbols, FiftyEightMillimetrePaperTakesWhatFits384Dots) {
  TestDevice narrow;
  // 384 dots are 48 mm of printable width; the rendering below is given 58 mm paper to match.
  narrow.dwords["PaperWidthDots"] = 384;
  Start(narrow);
  const LONG line = Get(dispid::kRecLineWidth);
  const std::u16string url = u"https://tillkit.example/receipt/7Q2K-9D4M-XW31-0042";
  for (LONG symbology : {PTR_BCS_QRCODE, PTR_BCS_PDF417, PTR_BCS_DATAMATRIX, PTR_BCS_AZTEC}) {
    EXPECT_EQ(PrintBarCode(url, symbology, 5000, line), OPOS_SUCCESS) << symbology;
    Method(dispid::kCutPaper, {VARIANT::Long(100)});
  }
  const vprinter::RenderedJob job = Printed(58);
  ASSERT_EQ(job.pages.size(), 4u);
  for (const auto& page : job.pages) {
    EXPECT_EQ(page.width(), 384);
    EXPECT_EQ(vprinter::test::ReadSymbol(page).text,
              "https://tillkit.example/receipt/7Q2K-9D4M-XW31-0042");
  }
}

TEST_F(PrintedSymbols, SymbolsThatDoNotFitAreRefusedAndPrintNothing) {
  Start();
  const std::u16string huge(3000, u'\u4E2D');  // 6,000 GBK bytes: more than any QR Code holds
  // 72.07 mm is about the whole 576-dot line, so the refusal is due to the amount of data and not
  // to a small box.
  EXPECT_EQ(PrintBarCode(huge, PTR_BCS_QRCODE, 5000, 7207), OPOS_E_ILLEGAL);
  // A box of 2 mm has 16 dots, fewer than the 21 modules of the smallest QR Code.
  EXPECT_EQ(PrintBarCode(u"https://tillkit.example/a/long/path/for/a/small/box", PTR_BCS_QRCODE,
                         200, 200),
            OPOS_E_ILLEGAL);
  // A high surrogate without its partner has no UTF-8 form.
  EXPECT_EQ(PrintBarCode(std::u16string(1, char16_t(0xD800)), PTR_BCS_UQRCODE, 2000, 2000),
            OPOS_E_ILLEGAL);
  EXPECT_EQ(PrintBarCode(u"", PTR_BCS_AZTEC, 2000, 2000), OPOS_E_ILLEGAL);
  EXPECT_EQ(PrintBarCode(u"x", PTR_BCS_MAXICODE, 2000, 2000), OPOS_E_ILLEGAL);
  Method(dispid::kClose, {});
  // GS ( k is the command that carries 2D symbols; its absence shows that no refused symbol was
  // sent even in part.
  EXPECT_EQ(tillkit::testing::ReadFile(paper_).find("\x1d(k"), std::string::npos);
}

}  // namespace
}  // namespace opos
