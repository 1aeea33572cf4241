// SPDX-License-Identifier: Apache-2.0
// GDI printing on printers of the embedded spooler of a temporary prefix, their jobs read back from
// the job pictures and from the file their LPT port names.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dialog/resources.h"
#include "platform/dos_devices.h"
#include "platform/error_text.h"
#include "platform/spooler/print_jobs.h"
#include "platform/testing/paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_prefix.h"
#include "platform/threads.h"
#include "platform/winspool.h"
#include "opos/vprinter/png_io.h"  // the virtual receipt printer reads pages and bytes back
#include "opos/vprinter/render.h"

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

class Gdi : public ::testing::Test {
 protected:
  void SetUp() override {
    // An 80 mm printer with a cutter (KT27C.GPD) on LPT1:, which dosdevices turns into a file.
    char directory[1024];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory),
                                           sizeof directory, &needed));
    for (const char* f : {"UNIDRV.DLL", "UNIDRVUI.DLL", "UNIRES.DLL", "UNIDRV.HLP", "TTFSUB.GPD",
                          "STDNAMES.GPD", "KT27.DLL"}) {
      WriteFile(std::string(directory) + "/" + f, "placeholder");
    }
    WriteFile(std::string(directory) + "/KT27C.GPD",
              ReadFile(tillkit::testing::SourceDir() + "/drivers/Windows x64/KT27C.GPD"));
    WriteFile(std::string(directory) + "/BROKEN.GPD",
              ReadFile(std::string(directory) + "/KT27C.GPD"));
    AddDriver("KT-27C", "KT27C.GPD");
    AddDriver("Broken", "BROKEN.GPD");
    AddPrinter("Receipt", "KT-27C", "LPT1:");
    AddPrinter("Serial", "KT-27C", "COM2:");
    AddPrinter("Odd", "Broken", "LPT1:");
    // The spooler refuses a printer on a description it cannot read; one can break afterwards.
    WriteFile(std::string(directory) + "/3/BROKEN.GPD", "*PPD-Adobe: \"4.3\"\n");
    WriteFile(tillkit::DosDevicesDir() + "/lpt1", "");
  }

  void AddDriver(const char* name, const char* data_file) {
    static char dependent[] = "TTFSUB.GPD\0STDNAMES.GPD\0UNIRES.DLL\0KT27.DLL\0\0";
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = const_cast<LPSTR>(name);
    info.pEnvironment = const_cast<LPSTR>("Windows x64");
    info.pDriverPath = const_cast<LPSTR>("UNIDRV.DLL");
    info.pDataFile = const_cast<LPSTR>(data_file);
    info.pConfigFile = const_cast<LPSTR>("UNIDRVUI.DLL");
    info.pHelpFile = const_cast<LPSTR>("UNIDRV.HLP");
    info.pDependentFiles = dependent;
    info.pDefaultDataType = const_cast<LPSTR>("RAW");
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  }
  void AddPrinter(const char* name, const char* driver, const char* port) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name);
    info.pPortName = const_cast<LPSTR>(port);
    info.pDriverName = const_cast<LPSTR>(driver);
    info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    info.pDatatype = const_cast<LPSTR>("RAW");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_TRUE(printer) << GetLastError();
    ClosePrinter(printer);
  }

  // Prints one document of pages drawn by `draw` (called with the page number) and waits until the
  // spooler has sent it; its job number.
  template <typename Draw>
  int Print(const char* printer, int pages, Draw draw) {
    HDC dc = CreateDCA(nullptr, printer, nullptr, nullptr);
    EXPECT_TRUE(dc) << GetLastError();
    DOCINFOA doc{20, "document", nullptr, nullptr, 0};
    EXPECT_GT(StartDocA(dc, &doc), 0);
    for (int page = 0; page < pages; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      draw(dc, page);
      EXPECT_GT(EndPage(dc), 0);
    }
    const int job = EndDoc(dc);
    EXPECT_GT(job, 0);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(tillkit::WaitForLayerThreads(20000));
    return job;
  }
  vprinter::Bitmap Page(int job, int page = 0) {
    std::string error;
    auto bitmap =
        vprinter::ReadPng(tillkit::spooler::JobPageFile(static_cast<DWORD>(job), page), error);
    EXPECT_TRUE(bitmap) << error;
    return bitmap.value_or(vprinter::Bitmap());
  }
  static int InkIn(const vprinter::Bitmap& page, int left, int top, int right, int bottom) {
    int ink = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, page.height()); ++y)
      for (int x = std::max(left, 0); x < std::min(right, page.width()); ++x)
        ink += page.at(x, y) ? 1 : 0;
    return ink;
  }

  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::ScopedEnv arch_{"TILLKIT_ARCH", "9"};
};

TEST_F(Gdi, TextBreaksOnlyAtItsOwnLineBreaksAndIsClippedUnlessAsked) {
  const std::string long_line(30, 'W');  // 600 dots: wider than its rectangle and the page
  const int job = Print("Receipt", 1, [&](HDC dc, int) {
    RECT area{0, 0, 200, 400};
    const std::string text = "CR\rLF\nCRLF\r\n" + long_line;
    EXPECT_EQ(DrawTextA(dc, text.c_str(), -1, &area, DT_NOCLIP), 4 * 34);
    RECT clipped{0, 200, 200, 400};
    DrawTextA(dc, long_line.c_str(), static_cast<int>(long_line.size()), &clipped, 0);
    RECT measure{5, 7, 5, 7};
    EXPECT_EQ(DrawTextA(dc, "ab\r\nabcd", -1, &measure, DT_CALCRECT), 2 * 34);
    EXPECT_EQ(measure.right, 5 + 4 * 20);
    EXPECT_EQ(measure.bottom, 7 + 2 * 34);
  });
  const vprinter::Bitmap page = Page(job);
  ASSERT_EQ(page.width(), 576);
  for (int line = 0; line < 4; ++line)
    EXPECT_GT(InkIn(page, 0, line * 34, 576, line * 34 + 34), 50) << line;
  EXPECT_GT(InkIn(page, 200, 3 * 34, 576, 4 * 34), 500);  // not wrapped, not clipped
  EXPECT_EQ(InkIn(page, 0, 4 * 34, 576, 200), 0);
  EXPECT_GT(InkIn(page, 0, 200, 200, 234), 500);
  EXPECT_EQ(InkIn(page, 200, 200, 576, 234), 0);  // clipped to its rectangle
}

TEST_F(Gdi, PicturesAreCopiedAndTextPaintsItsBackground) {
  // A black picture 100 x 60 with a white square in its middle.
  dlg::Image picture{100, 60, std::vector<std::uint32_t>(6000, 0xFF000000u)};
  for (int y = 20; y < 40; ++y)
    for (int x = 40; x < 60; ++x) picture.pixels[y * 100 + x] = 0xFFFFFFFFu;
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(&picture);
  BITMAP info{};
  EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 100);
  EXPECT_EQ(info.bmHeight, 60);
  EXPECT_EQ(info.bmBitsPixel, 1);
  const int job = Print("Receipt", 1, [&](HDC dc, int) {
    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(SelectObject(memory, bitmap));
    EXPECT_TRUE(
        BitBlt(dc, 520, 100, 100, 60, memory, 0, 0, SRCCOPY));  // runs off the page's right edge
    EXPECT_TRUE(TextOutA(dc, 520, 100, " ", 1));                // a blank cell paints white
    EXPECT_FALSE(BitBlt(dc, 0, 0, 10, 10, memory, 0, 0, 0x00EE0086));  // only SRCCOPY
    DeleteDC(memory);
  });
  const vprinter::Bitmap page = Page(job);
  EXPECT_EQ(InkIn(page, 520, 100, 540, 134), 0);  // the text cell
  EXPECT_EQ(InkIn(page, 540, 100, 576, 120), 36 * 20);
  EXPECT_EQ(InkIn(page, 560, 120, 576, 140), 0);  // the picture's white square
  EXPECT_EQ(InkIn(page, 0, 0, 520, page.height()), 0);
}

TEST_F(Gdi, PagesOfADocumentAreOneJobOnTheLptPort) {
  const int job = Print("Receipt", 2, [](HDC dc, int page) {
    const char* text = page == 0 ? "first" : "second";
    TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text)));
  });
  EXPECT_EQ(tillkit::spooler::JobStatus(job), "printed");
  EXPECT_EQ(tillkit::spooler::NewestJobOf("RECEIPT"), static_cast<DWORD>(job));
  // What went to the port: two pages, each cut.
  const auto printed = vprinter::RenderBytes(ReadFile(tillkit::DosDevicesDir() + "/lpt1"));
  ASSERT_EQ(printed.cuts.size(), 2u);
  for (int page = 0; page < 2; ++page) {
    const vprinter::Bitmap kept = Page(job, page);
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 576; ++x) ASSERT_EQ(printed.pages[page].at(x, y), kept.at(x, y)) << page;
  }
}

TEST_F(Gdi, Refusals) {
  EXPECT_FALSE(CreateDCA(nullptr, "Nobody", nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_FALSE(CreateDCA(nullptr, "Odd", nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  HDC dc = CreateDCA(nullptr, "receipt", nullptr, nullptr);
  ASSERT_TRUE(dc);
  EXPECT_FALSE(TextOutA(dc, 0, 0, "x", 1));  // no page yet
  EXPECT_EQ(StartPage(dc), SP_ERROR);        // no document yet
  DOCINFOA doc{20, "dropped", nullptr, nullptr, 0};
  EXPECT_GT(StartDocA(dc, &doc), 0);
  EXPECT_EQ(StartDocA(dc, &doc), SP_ERROR);
  EXPECT_TRUE(DeleteDC(dc));  // the document is dropped
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_FALSE(std::filesystem::exists(tillkit::spooler::JobsDir() + "/1.job"));

  // A port the embedded spooler does not send to: the job is kept all the same.
  const int job = Print("Serial", 1, [](HDC dc, int) { TextOutA(dc, 0, 0, "x", 1); });
  EXPECT_EQ(tillkit::spooler::JobStatus(job),
            "not sent: the embedded spooler sends to USB and LPT ports only, not to COM2:");
  EXPECT_TRUE(std::filesystem::exists(tillkit::spooler::JobPageFile(job, 0)));
}

}  // namespace
