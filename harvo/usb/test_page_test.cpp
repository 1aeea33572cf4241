// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/test_page.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harvo/driver_install/message_table.h"
#include "harvo/driver_install/model_catalogue.h"
#include "harvo/resources/harvo_resources.h"
#include "harvo/usb/usb_test_machine.h"
#include "platform/dialog/dialog.h"
#include "platform/spooler/print_jobs.h"
#include "platform/testing/paths.h"
#include "platform/threads.h"
#include "opos/vprinter/png_io.h"  // the virtual receipt printer reads the pages back
#include "opos/vprinter/render.h"

namespace {

using harvo::testing::UsbTestMachine;

// Ink dots in a rectangle of a page.
int InkIn(const vprinter::Bitmap& page, int left, int top, int right, int bottom) {
  int ink = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, page.height()); ++y)
    for (int x = std::max(left, 0); x < std::min(right, page.width()); ++x)
      ink += page.at(x, y) ? 1 : 0;
  return ink;
}

// The leftmost inked column of rows [top, bottom), or -1.
int FirstInkedColumn(const vprinter::Bitmap& page, int top, int bottom) {
  for (int x = 0; x < page.width(); ++x)
    if (InkIn(page, x, top, x + 1, bottom)) return x;
  return -1;
}

class TestPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The attached KT-21C holds USB001; the driver folders lie in the current directory.
    machine_.GivePortNumbers({{"KT21C", 1}});
    machine_.usb().Add({.port = "1-1", .serial = "KT21C", .lp = 0});
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(tillkit::testing::SourceDir() + "/drivers");
    UseHarvoResources();
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  std::string Install(int model) {
    ModelCatalogue catalogue;
    EXPECT_TRUE(catalogue.InstallPrinter(0, model, false, "USB001"));
    return catalogue.m_printerName;
  }
  void Print(const std::string& printer, LANGID language) {
    MessageTable messages;
    FillMessageTable(messages, language);
    PrintTestPage(printer, LoadBitmapResource(IDB_TEST_PAGE_TITLE), messages[kMsgTestPageBody]);
    ASSERT_TRUE(tillkit::WaitForLayerThreads(20000));
  }
  std::string JobFile(int job) {
    return tillkit::testing::ReadFile(tillkit::spooler::JobsDir() + "/" + std::to_string(job) +
                                      ".job");
  }
  vprinter::Bitmap JobPage(int job) {
    std::string error;
    auto page = vprinter::ReadPng(
        tillkit::spooler::JobsDir() + "/" + std::to_string(job) + "-1.png", error);
    EXPECT_TRUE(page) << error;
    return page.value_or(vprinter::Bitmap());
  }

  UsbTestMachine machine_;
  std::filesystem::path old_dir_;
};

TEST_F(TestPage, LandsInTheSpoolerAndOnThePrinterAsRaster) {
  const std::string name = Install(1);  // KT-21C: 58 mm, 384 dots, a cutter
  ASSERT_EQ(name, "KT-21C");
  const int printer =
      ::open(machine_.usb().DeviceNode(0).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  Print(name, 0x0409);

  EXPECT_EQ(JobFile(1),
            "Document: KT-21C\nPrinter: KT-21C\nPort: USB001\nPages: 1\nStatus: printed\n");
  const vprinter::Bitmap page = JobPage(1);
  ASSERT_EQ(page.width(), 384);
  EXPECT_EQ(page.height(), 1678);  // 58 x 210 mm at 203 dpi

  // The title picture at (30, 20), copied dot for dot.
  const dlg::Image* title = dlg::ImageOf(LoadBitmapResource(IDB_TEST_PAGE_TITLE));
  ASSERT_TRUE(title);
  for (int y = 0; y < title->height; ++y)
    for (int x = 0; x < title->width && 30 + x < page.width(); ++x)
      ASSERT_EQ(page.at(30 + x, 20 + y) != 0, title->pixels[y * title->width + x] == 0xFF000000u)
          << x << "," << y;
  // The 58 mm printer's default font: cells of 13 dots, lines of 22 (28 characters to its line). The
  // body in lines from y 10: "Congratulations !" on line 5, "Printer Name:" on line 11, "** Test page
  // end **" on line 16; the printer name at (10, 430), the date at (-20, 500).
  const auto line = [](int n) { return 10 + 22 * n; };
  EXPECT_GT(InkIn(page, 0, line(5), 384, line(6)), 200);
  EXPECT_NEAR(FirstInkedColumn(page, line(11), line(12)), 10,
              4);  // a glyph's ink begins a little inside its cell
  EXPECT_EQ(InkIn(page, 0, line(12), 384, line(16)), 0);
  EXPECT_GT(InkIn(page, 0, line(16), 384, line(17)), 150);
  EXPECT_EQ(InkIn(page, 0, line(17), 384, 430), 0);
  EXPECT_NEAR(FirstInkedColumn(page, 430, 452), 10, 4);  // "KT-21C"
  EXPECT_LT(InkIn(page, 10 + 6 * 13, 430, 384, 452), 5);
  EXPECT_GT(InkIn(page, 0, 500, 384, 522), 200);  // "  2026-..." from -20: begins at 6
  EXPECT_NEAR(FirstInkedColumn(page, 500, 522), 6, 4);
  EXPECT_EQ(InkIn(page, 0, 522, 384, page.height()), 0);

  // On the printer: ESC/POS raster that prints this page (its blank tail left out), then the cut.
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(printer, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(printer);
  EXPECT_NE(bytes.find("\x1dv0"), std::string::npos);
  const auto printed = vprinter::RenderBytes(
      bytes, {.paper_mm = 58, .dpi = 203, .logo_path = "", .double_byte = false});
  ASSERT_EQ(printed.cuts.size(), 1u);
  EXPECT_EQ(printed.cuts[0], vprinter::CutKind::Partial);
  const vprinter::Bitmap& paper = printed.pages[0];
  for (int y = 0; y < 522; ++y)
    for (int x = 0; x < 384; ++x) ASSERT_EQ(paper.at(x, y), page.at(x, y)) << x << "," << y;
}

TEST_F(TestPage, NamedAfterThePrinterWithItsCopyNumber) {
  Install(0);
  const std::string copy = Install(0);
  ASSERT_EQ(copy, "KT-21 (copy 1)");
  machine_.usb().Remove("1-1");  // not attached: the job is kept, not sent
  Print(copy, 0x0409);
  EXPECT_EQ(JobFile(1),
            "Document: KT-21 (copy 1)\nPrinter: KT-21 (copy 1)\nPort: USB001\nPages: 1\n"
            "Status: not sent: no printer attached holds port USB001\n");
  const vprinter::Bitmap page = JobPage(1);
  EXPECT_GT(InkIn(page, 10 + 6 * 13, 430, 10 + 14 * 13, 452),
            100);  // the name's "(copy 1)" is there
  EXPECT_EQ(InkIn(page, 10 + 14 * 13, 430, 384, 452), 0);
}

// The rightmost inked column of a page, or -1.
int LastInkedColumn(const vprinter::Bitmap& page) {
  for (int x = page.width() - 1; x >= 0; --x)
    if (InkIn(page, x, 0, x + 1, page.height())) return x;
  return -1;
}

TEST_F(TestPage, EveryLineFitsThePaperOfBothWidthsInBothLanguages) {
  // Each line of the body, the printer name and the date end inside the printable line, with a blank
  // cell to spare: nothing is cut off at the paper's edge. (Set TILLKIT_TEST_PAGE_PNGS to a folder to
  // keep the pages for a look.)
  struct Case {
    int model;
    int width;  // dots per line
    int cell;   // of the printer's default font
    LANGID language;
  };
  const Case cases[] = {
      {0, 384, 13, 0x0409}, {0, 384, 13, 0x0804}, {5, 576, 20, 0x0409}, {5, 576, 20, 0x0804}};
  int job = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "model " << c.model << " language " << c.language);
    const std::string name = Install(c.model);
    Print(name, c.language);
    const vprinter::Bitmap page = JobPage(++job);
    ASSERT_EQ(page.width(), c.width);
    EXPECT_LT(LastInkedColumn(page), c.width - c.cell);
    // The text is all there: "Congratulations !" (or its Chinese), the last body line, name and date.
    const int line = c.cell == 13 ? 22 : 34;
    EXPECT_GT(InkIn(page, 0, 10 + 5 * line, c.width, 10 + 6 * line), 100);
    EXPECT_GT(InkIn(page, 0, 10 + 16 * line, c.width, 10 + 17 * line), 100);
    EXPECT_GT(InkIn(page, 0, 430, c.width, 430 + line), 50);
    EXPECT_GT(InkIn(page, 0, 500, c.width, 500 + line), 150);
    if (const char* keep = std::getenv("TILLKIT_TEST_PAGE_PNGS")) {
      std::filesystem::copy_file(tillkit::spooler::JobsDir() + "/" + std::to_string(job) + "-1.png",
                                 std::string(keep) + "/test-page-" + std::to_string(c.width) + "-" +
                                     (c.language == 0x0804 ? "zh" : "en") + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

TEST_F(TestPage, AnUnknownPrinterYieldsNoPage) {
  Print("KT-99", 0x0409);
  EXPECT_FALSE(std::filesystem::exists(tillkit::spooler::JobsDir()));
}

}  // namespace
