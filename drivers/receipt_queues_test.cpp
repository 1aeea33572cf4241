// SPDX-License-Identifier: Apache-2.0
// The kit's printer descriptions and filters in a real CUPS: a private scheduler lists the models,
// makes queues of them with lpadmin, and prints ordinary documents through CUPS's own filters
// (cups-filters, Ghostscript) and the kit's; the queues' devices are files, whose bytes the virtual
// receipt printer renders as the printer would print them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/paths.h"
#include "platform/testing/private_cupsd.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"
#include "opos/vprinter/png_io.h"
#include "opos/vprinter/render.h"

namespace {

using tillkit::testing::PrivateCupsd;
using tillkit::testing::ReadFile;
using tillkit::testing::RunCommandLine;
using tillkit::testing::WriteFile;

constexpr int kFeedToCutter = 96;
constexpr int kBottomMargin = 16;  // the descriptions' default blank kept below the content
constexpr double kPointsPerMm = 72 / 25.4;

// A one-page PDF of the given size (points) drawing `content` (PDF page operators).
std::string Pdf(double width, double height, const std::string& content) {
  char box[96];
  std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", width, height);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
          " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A black bar from x0 to x1 and y0 to y1 millimetres (PDF coordinates: y grows upwards).
std::string Bar(double x0, double y0, double x1, double y1) {
  char text[96];
  std::snprintf(text, sizeof text, "0 g %.2f %.2f %.2f %.2f re f\n", x0 * kPointsPerMm,
                y0 * kPointsPerMm, (x1 - x0) * kPointsPerMm, (y1 - y0) * kPointsPerMm);
  return text;
}

// A line of text at x, y millimetres in Helvetica of the given size (points).
std::string Text(double x, double y, int size, const std::string& text) {
  char head[96];
  std::snprintf(head, sizeof head, "BT /F1 %d Tf %.2f %.2f Td (", size, x * kPointsPerMm,
                y * kPointsPerMm);
  return head + text + ") Tj ET\n";
}

std::pair<int, int> InkedRows(const vprinter::Bitmap& page) {
  int first = -1, last = -1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (page.at(x, y)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

int PrintedLines(const vprinter::Bitmap& page) {
  int lines = 0;
  bool in_line = false;
  for (int y = 0; y < page.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < page.width() && !ink; ++x) ink = page.at(x, y);
    if (ink && !in_line) ++lines;
    in_line = ink;
  }
  return lines;
}

class ReceiptQueues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cupsd_ = std::make_unique<PrivateCupsd>();
    if (!cupsd_->available() || !cupsd_->error().empty()) return;
    files_ = std::make_unique<tillkit::testing::TempPrefix>();
    // Queues as a user makes them, from the models the scheduler lists; each prints into a file.
    for (const auto& [queue, model] : {std::pair{"kt27c", "KT27C"}, std::pair{"kt21", "KT21"}}) {
      const std::string device = cupsd_->OutputDir() + "/" + queue;
      WriteFile(device, "");
      ::chmod(device.c_str(), 0666);
      lpadmin_ = RunCommandLine(std::string("lpadmin -p ") + queue + " -E -v file://" + device +
                                " -m tillkit/" + model + ".ppd 2>&1");
      if (lpadmin_.status != 0) return;
    }
  }
  static void TearDownTestSuite() {
    files_.reset();
    cupsd_.reset();
  }

  void SetUp() override {
    if (!cupsd_->available()) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_EQ(cupsd_->error(), "");
    ASSERT_EQ(lpadmin_.status, 0) << lpadmin_.out << cupsd_->Log();
  }

  static std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = files_->dir() + "/" + name;
    WriteFile(path, bytes);
    return path;
  }

  // Prints a file on a queue with lp and the given options; what its device received.
  static std::string Print(const std::string& queue, const std::string& path,
                           const std::string& options = "") {
    const auto lp = RunCommandLine("lp -d " + queue + " " + options + " '" + path + "' 2>&1");
    EXPECT_EQ(lp.status, 0) << lp.out;
    for (int i = 0; i < 600; ++i) {
      if (RunCommandLine("lpstat -o " + queue).out.empty()) break;
      if (RunCommandLine("lpstat -p " + queue).out.find("disabled") != std::string::npos) {
        ADD_FAILURE() << "the queue stopped:\n" << cupsd_->Log();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string bytes = ReadFile(cupsd_->OutputDir() + "/" + queue);
    // docs/make-cups-pngs.sh keeps what each job sent, to show it rendered.
    if (const char* samples = std::getenv("TILLKIT_CUPS_SAMPLES")) {
      std::string name = queue + "-" + std::filesystem::path(path).filename().string() +
                         (options.empty() ? "" : " " + options);
      std::replace_if(
          name.begin(), name.end(), [](char c) { return c == ' ' || c == '='; }, '_');
      WriteFile(std::string(samples) + "/" + name + ".bin", bytes);
    }
    return bytes;
  }

  static vprinter::RenderedJob Render(const std::string& bytes, int paper_mm = 80) {
    vprinter::PrinterOptions printer;
    printer.paper_mm = paper_mm;
    auto job = vprinter::RenderBytes(bytes, printer);
    EXPECT_TRUE(job.report.notes().empty()) << job.report.Text();
    return job;
  }

  static std::unique_ptr<PrivateCupsd> cupsd_;
  static std::unique_ptr<tillkit::testing::TempPrefix> files_;
  static tillkit::testing::CommandRun lpadmin_;
};

std::unique_ptr<PrivateCupsd> ReceiptQueues::cupsd_;
std::unique_ptr<tillkit::testing::TempPrefix> ReceiptQueues::files_;
tillkit::testing::CommandRun ReceiptQueues::lpadmin_{-1, {}};

// CUPS's own checker passes every description; it looks for the filters they name under a root of
// the test's own, where the built filters lie as setup installs them.
TEST(ReceiptDescriptions, PassCupstestppd) {
  if (RunCommandLine("command -v cupstestppd").status != 0)
    GTEST_SKIP() << "cupstestppd is not installed";
  tillkit::testing::TempPrefix root;
  std::filesystem::create_directories(root.dir() + "/usr/lib/cups/filter");
  for (const char* filter : {"rastertotill", "texttotill"}) {
    std::filesystem::copy_file(tillkit::testing::DistDir() + "/" + filter,
                               root.dir() + "/usr/lib/cups/filter/" + filter);
  }
  for (const char* folder : {"Windows NT x86", "Windows x64"}) {
    for (const char* file :
         {"KT21.GPD", "KT21C.GPD", "KT31C.GPD", "KT35.GPD", "KT27.GPD", "KT27C.GPD"}) {
      const auto run =
          RunCommandLine("cupstestppd -R '" + root.dir() + "' '" + tillkit::testing::SourceDir() +
                         "/drivers/" + folder + "/" + file + "' 2>&1");
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.out.find("WARN"), std::string::npos) << run.out;
    }
  }
}

TEST_F(ReceiptQueues, TheSchedulerListsEveryModel) {
  const auto models = RunCommandLine("lpinfo -m 2>&1");
  ASSERT_EQ(models.status, 0) << models.out;
  for (const char* line : {"tillkit/KT21.ppd tillkit KT-21, 58 mm, 203 dpi\n",
                           "tillkit/KT21C.ppd tillkit KT-21C, 58 mm, 203 dpi\n",
                           "tillkit/KT27.ppd tillkit KT-27, 80 mm, 203 dpi\n",
                           "tillkit/KT27C.ppd tillkit KT-27C, 80 mm, 203 dpi\n",
                           "tillkit/KT35.ppd tillkit KT-35, 80 mm, 203 dpi\n",
                           "tillkit/KT31C.ppd tillkit LM220-D / LM440-D, 80 mm, 203 dpi\n"}) {
    EXPECT_NE(models.out.find(line), std::string::npos) << line << models.out;
  }
}

TEST_F(ReceiptQueues, AFullWidthLogoPrintsDotForDotUnturned) {
  vprinter::Bitmap logo(576, 160);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 576; ++x)
      if (x < 40 || (y < 20 && x > 300) || (x >= 100 && x < 500 && (x / 16 + y / 16) % 2 == 0))
        logo.set(x, y);
  std::string error;
  const std::string png = files_->dir() + "/logo.png";
  ASSERT_TRUE(vprinter::WritePng(logo, png, error)) << error;
  const auto job = Render(Print("kt27c", png, "-o ppi=203"));
  ASSERT_EQ(job.pages.size(), 1u);
  const vprinter::Bitmap& page = job.pages[0];
  ASSERT_EQ(page.width(), 576);
  const auto [first, last] = InkedRows(page);
  ASSERT_EQ(last - first + 1, 160);
  int differ = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 576; ++x) differ += (page.at(x, first + y) != 0) != (logo.at(x, y) != 0);
  EXPECT_EQ(differ, 0);
}

TEST_F(ReceiptQueues, AReceiptPdfPrintsWithNoMoreBlankThanTheMarginsKept) {
  // 80 × 120 mm, inked from 1 mm below its top to 1 mm above its bottom, printed on the default
  // 80 × 210 mm page (CUPS centres it there).
  const std::string pdf = File(
      "receipt.pdf",
      Pdf(80 * kPointsPerMm, 120 * kPointsPerMm,
          Bar(10, 117, 70, 119) + Text(22, 105, 16, "CORNER CAFE") + Text(8, 92, 10, "Flat white") +
              Text(58, 92, 10, "3.20") + Text(8, 85, 10, "Croissant") + Text(58, 85, 10, "2.40") +
              Bar(8, 80, 72, 80.5) + Text(8, 72, 12, "TOTAL") + Text(55, 72, 12, "5.60") +
              Bar(20, 20, 60, 60) + Text(24, 12, 9, "Thank you!") + Bar(10, 1, 70, 3)));
  const auto job = Render(Print("kt27c", pdf));
  ASSERT_EQ(job.cuts.size(), 1u);
  const auto [first, last] = InkedRows(job.pages[0]);
  EXPECT_EQ(first, 0);
  EXPECT_NEAR(last - first + 1, 118 * 8, 8);  // 118 mm at 203 dpi
  EXPECT_EQ(job.pages[0].height(), last + 1 + kBottomMargin + kFeedToCutter);
}

TEST_F(ReceiptQueues, ACustomLengthPrintsAsLongAsAsked) {
  const std::string pdf = File("long.pdf", Pdf(80 * kPointsPerMm, 500 * kPointsPerMm,
                                               Bar(20, 2, 60, 4) + Bar(20, 496, 60, 498)));
  const auto job = Render(Print("kt27c", pdf, "-o media=Custom.80x500mm"));
  ASSERT_EQ(job.pages.size(), 1u);
  const auto [first, last] = InkedRows(job.pages[0]);
  EXPECT_NEAR(last - first + 1, 496 * 203 / 25.4, 8);  // neither scaled down nor split into pages
  int bar = 0;
  for (int x = 0; x < 576; ++x) bar += job.pages[0].at(x, first + 4) != 0;
  EXPECT_NEAR(bar, 40 * 203 / 25.4, 3);
}

TEST_F(ReceiptQueues, PlainTextPrintsInThePrintersFontFortyEightColumnsUnwrapped) {
  std::string text;
  for (const char* item : {"Coffee", "Tea", "Sandwich", "Total"}) {
    std::string line = item;
    line += std::string(48 - line.size() - 5, '.') + " 4.50";
    text += line + "\n";
  }
  const std::string bytes = Print("kt27c", File("receipt.txt", text));
  EXPECT_NE(bytes.find(text), std::string::npos);  // as text, not as a picture
  EXPECT_EQ(bytes.find("\x1dv0"), std::string::npos);
  const auto job = Render(bytes);
  ASSERT_EQ(job.cuts.size(), 1u);
  EXPECT_EQ(PrintedLines(job.pages[0]), 4);

  // The same text as a picture, through CUPS's PDF and raster filters, when the job asks.
  const std::string picture = Print("kt27c", File("receipt.txt", text), "-o TextPrinting=Raster");
  EXPECT_EQ(picture.find("Coffee"), std::string::npos);
  EXPECT_NE(picture.find("\x1dv0"), std::string::npos) << cupsd_->Log();
  EXPECT_EQ(PrintedLines(Render(picture).pages[0]), 4);
}

TEST_F(ReceiptQueues, AChineseTextFileInGbkPrintsInDoubleByteMode) {
  // 收据 / 合计 12.50 / 谢谢 (receipt, total, thank you) in GBK, on the 58 mm printer.
  const std::string text = "\xCA\xD5\xBE\xDD\n\xBA\xCF\xBC\xC6 12.50\n\xD0\xBB\xD0\xBB\n";
  const std::string bytes = Print("kt21", File("chinese.txt", text));
  EXPECT_NE(bytes.find("\x1c&\xBA\xCF\xBC\xC6\x1c. 12.50\n"), std::string::npos);
  const auto job = Render(bytes, 58);
  EXPECT_EQ(job.cuts.size(), 0u);  // KT-21 has no cutter
  EXPECT_EQ(PrintedLines(job.pages[0]), 3);
}

TEST_F(ReceiptQueues, TheDrawerIsKickedWhenTheJobAsks) {
  const std::string kick1("\x1bp\x00\x32\xfa", 5), kick2("\x1bp\x01\x32\xfa", 5);
  const std::string text = Print("kt27c", File("paid.txt", "Paid\n"), "-o CashDrawer=Drawer2After");
  EXPECT_TRUE(text.ends_with(kick2));
  const std::string pdf = Print(
      "kt27c", File("paid.pdf", Pdf(80 * kPointsPerMm, 50 * kPointsPerMm, Bar(10, 10, 70, 20))),
      "-o CashDrawer=Drawer1Before");
  EXPECT_EQ(pdf.rfind(kick1, 0), 0u);
  EXPECT_EQ(Print("kt27c", File("unpaid.txt", "Not paid\n")).find("\x1bp"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ReceiptQueues, EachCopyIsAReceiptOfItsOwn) {
  const std::string pdf =
      File("copies.pdf", Pdf(80 * kPointsPerMm, 50 * kPointsPerMm, Bar(10, 10, 70, 20)));
  EXPECT_EQ(Render(Print("kt27c", pdf, "-n 2")).cuts.size(), 2u);
  EXPECT_EQ(Render(Print("kt27c", File("copies.txt", "Copy\n"), "-n 3")).cuts.size(), 3u);
}

}  // namespace
