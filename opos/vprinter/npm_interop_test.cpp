// SPDX-License-Identifier: Apache-2.0
// What three npm ESC/POS libraries send for QR codes and PDF417 symbols (node-thermal-printer and
// @point-of-sale/receipt-printer-encoder with GS ( k, escpos with GS Z / ESC Z) prints symbols that
// read back as the data the libraries were given. The byte files in interop/ were written by the
// libraries themselves (interop/make_fixtures.mjs); with the libraries installed there (npm ci),
// the second test writes them anew and checks they are still what the libraries send.
#include "opos/vprinter/render.h"
#include "opos/vprinter/test_support.h"

#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vprinter {
namespace {

const std::string kInterop = tillkit::testing::SourceDir() + "/opos/vprinter/interop";
const std::string kUrl = "https://pay.tillkit.example/r/0042?amount=45.14";
const std::string kTicket = "TICKET 0042 GATE B";

struct Library {
  const char* file;
  std::vector<std::string> texts;  // the symbols from the top of the paper
  std::string note;                // "" none
};

const Library kLibraries[] = {
    {"node-thermal-printer.bin", {kUrl, kTicket}, ""},
    {"receipt-printer-encoder.bin", {kUrl, kTicket}, ""},
    // Its default version 3 is too small for the link: the smallest version that holds it prints.
    {"escpos.bin",
     {kUrl},
     "byte 3: QR Code: version 3 cannot hold 47 bytes; the smallest version that can is printed\n"},
};

// Each run of inked rows holds one symbol.
std::vector<std::string> SymbolsOn(const Bitmap& page) {
  std::vector<std::string> texts;
  const std::vector<int> starts = test::InkedRowRuns(page);
  for (size_t i = 0; i < starts.size(); ++i) {
    const int end = i + 1 < starts.size() ? starts[i + 1] : page.height();
    Bitmap band(page.width(), end - starts[i]);
    for (int y = 0; y < band.height(); ++y)
      std::copy_n(page.Row(starts[i] + y), page.width(), band.Row(y));
    texts.push_back(test::ReadSymbol(band).text);
  }
  return texts;
}

TEST(vprinterNpmLibraries, TheirSymbolsReadBack) {
  for (const auto& library : kLibraries) {
    SCOPED_TRACE(library.file);
    RenderedJob job = RenderBytes(test::ReadFile(kInterop + "/" + library.file));
    EXPECT_EQ(job.report.Text(), library.note);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(SymbolsOn(job.pages[0]), library.texts);
  }
}

TEST(vprinterNpmLibraries, TheFixturesAreWhatTheLibrariesSend) {
  if (!std::filesystem::exists(kInterop + "/node_modules"))
    GTEST_SKIP() << "the npm libraries are not installed (cd " << kInterop << " && npm ci)";
  test::TempDir out;
  const auto run = tillkit::testing::RunCommandLine(
      "cd '" + kInterop + "' && node make_fixtures.mjs '" + out.path().string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  for (const auto& library : kLibraries)
    EXPECT_EQ(test::ReadFile(out / library.file), test::ReadFile(kInterop + "/" + library.file))
        << library.file;
}

}  // namespace
}  // namespace vprinter
