// SPDX-License-Identifier: Apache-2.0
// The built text filter, run as CUPS runs it: arguments, the PPD variable, text on standard input or
// in a file, ESC/POS on standard output, CUPS messages on standard error; and the picture route, a
// pipeline of the filters in $CUPS_SERVERBIN/filter (here small scripts that show what each got).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::RunCommandLine;
using tillkit::testing::WriteFile;

class TextFilterProgram : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.dir() + "/" + name; }

  // Runs the filter through the shell: `args` after its name, `env` before it; standard error after
  // a line "--" in the result.
  tillkit::testing::CommandRun Run(const std::string& env, const std::string& args,
                                   const std::string& input = "") {
    WriteFile(Path("stdin"), input);
    const std::string ppd = tillkit::testing::SourceDir() + "/drivers/Windows x64/KT27C.GPD";
    return RunCommandLine("cd '" + dir_.dir() + "' && env PPD='" + ppd + "' " + env + " " +
                          tillkit::testing::DistDir() + "/texttotill" + " " + args +
                          " <stdin 2>stderr; status=$?; echo --; cat stderr; exit $status");
  }

  tillkit::testing::TempPrefix dir_;
};

TEST_F(TextFilterProgram, PrintsTextFromStandardInputOrAFile) {
  WriteFile(Path("job.txt"), "Hello\n");
  const auto from_stdin = Run("", "1 user title 1 ''", "Hello\n");
  const auto from_file = Run("", "1 user title 1 '' job.txt");
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(from_stdin.out, from_file.out);
  EXPECT_EQ(from_stdin.out, std::string("\x1b@\x1bM\x00Hello\n\x1dV\x42\x60--\nPAGE: 1 1\n", 28));

  const auto missing = Run("", "1 user title 1 '' nothere.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("--\nERROR: texttotill: cannot open nothere.txt: "), std::string::npos)
      << missing.out;
  EXPECT_EQ(Run("", "1 user title").status, 1);  // usage
}

TEST_F(TextFilterProgram, MakesTheCopiesEachCutAndOpensTheDrawerOnce) {
  const std::string copy = std::string("\x1b@\x1bM\x00Paid\n\x1dV\x42\x60", 14);
  const std::string kick("\x1bp\x00\x32\xfa", 5);
  WriteFile(Path("job.txt"), "Paid\n");
  for (const std::string& args : {std::string("1 user title 3 CashDrawer=Drawer1After"),
                                  std::string("1 user title 3 CashDrawer=Drawer1After job.txt")}) {
    SCOPED_TRACE(args);
    const auto run = Run("", args, "Paid\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, copy + copy + copy + kick + "--\nPAGE: 1 1\nPAGE: 2 1\nPAGE: 3 1\n");
  }
}

TEST_F(TextFilterProgram, AsAPictureRunsThePipelineOfCupsFilters) {
  // Each stage notes its name, the type it reads and its options, and passes its input on changed.
  std::filesystem::create_directories(Path("bin/filter"));
  for (const char* stage : {"texttopdf", "pdftopdf", "gstoraster", "rastertotill"}) {
    const std::string script = Path(std::string("bin/filter/") + stage);
    WriteFile(script, std::string("#!/bin/sh\necho \"") + stage +
                          " $CONTENT_TYPE $# $5\" >&2\nsed 's/^/" + stage + ":/'\n");
    ::chmod(script.c_str(), 0755);
  }
  const auto run =
      Run("CUPS_SERVERBIN='" + Path("bin") + "'", "7 user title 1 'TextPrinting=Raster'", "Hi\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, run.out.find("--")),
            "rastertotill:gstoraster:pdftopdf:texttopdf:Hi\n");
  for (const char* line :
       {"texttopdf text/plain 5 TextPrinting=Raster cpi=16.92 lpi=6.77",
        "pdftopdf application/pdf 5 TextPrinting=Raster cpi=16.92",
        "gstoraster application/vnd.cups-pdf 5", "rastertotill application/vnd.cups-raster 5"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // A stage that fails fails the job; one that is not there is named.
  WriteFile(Path("bin/filter/gstoraster"), "#!/bin/sh\ncat >/dev/null\nexit 3\n");
  EXPECT_EQ(
      Run("CUPS_SERVERBIN='" + Path("bin") + "'", "7 user title 1 'TextPrinting=Raster'", "Hi\n")
          .status,
      3);
  std::filesystem::remove(Path("bin/filter/texttopdf"));
  const auto missing =
      Run("CUPS_SERVERBIN='" + Path("bin") + "'", "7 user title 1 'TextPrinting=Raster'", "Hi\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("ERROR: texttotill: cannot start " + Path("bin/filter/texttopdf")),
            std::string::npos)
      << missing.out;
}

}  // namespace
