// SPDX-License-Identifier: Apache-2.0
// The vprinter program's render command: exit status, side report and output files.
#include "opos/vprinter/escpos_builder.h"
#include "opos/vprinter/png_io.h"
#include "opos/vprinter/test_support.h"
#include "platform/testing/paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vprinter {
namespace {

// Runs the program with `args`, its output thrown away; returns the exit status.
int RunVprinter(std::vector<std::string> args) {
  const std::string program = tillkit::testing::DistDir() + "/vprinter";  // not made after fork
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("vprinter")};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(127);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(vprinterCommandLine, RenderWritesThePngAndNotesOnlyWhenThereAreNotes) {
  test::TempDir dir;
  test::WriteFile(dir / "odd.bin", std::string("text\x1B\x7F\n", 7));
  EXPECT_EQ(RunVprinter({"render", dir / "odd.bin", "-o", dir / "odd.png", "--paper", "58"}), 0);
  std::string error;
  auto png = ReadPng(dir / "odd.png", error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(png->width(), 384);
  EXPECT_EQ(test::ReadFile(dir / "odd.png.txt"), "byte 4: unknown command ESC 0x7F skipped\n");

  // Rendering clean bytes to the same name removes the old report.
  test::WriteFile(dir / "odd.bin", "clean\n");
  EXPECT_EQ(RunVprinter({"render", dir / "odd.bin", "-o", dir / "odd.png"}), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "odd.png.txt"));

  // An old report that cannot be removed fails the render rather than being left to mislead.
  std::filesystem::create_directories(std::filesystem::path(dir / "odd.png.txt") / "held");
  EXPECT_EQ(RunVprinter({"render", dir / "odd.bin", "-o", dir / "odd.png"}), 1);
}

TEST(vprinterCommandLine, FailuresAndUsageErrorsHaveTheirExitStatus) {
  test::TempDir dir;
  test::WriteFile(dir / "job.bin", "x\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"render", dir / "absent.bin", "-o", dir / "a.png"}, 1},
      {{"render", dir / "job.bin", "-o", dir / "no/such/folder/a.png"}, 1},
      {{"render", dir / "job.bin"}, 2},
      {{"render", dir / "job.bin", "-o", dir / "a.png", "--paper", "76"}, 2},
      {{"render", dir / "job.bin", "-o", dir / "a.png", "--dpi", "x"}, 2},
      {{"serve", "--listen", "127.0.0.1", "--out", dir.path().string()}, 2},
      {{"serve", "--listen", "127.0.0.1:0", "--out", dir / "absent"}, 1},
      {{"print"}, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunVprinter(c.args), c.status) << testing::PrintToString(c.args);
  // Nothing half written was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace vprinter
