// SPDX-License-Identifier: Apache-2.0
// harvo on a machine whose print spooler is CUPS: the real program from the distribution, a temporary
// prefix and a private scheduler with the built filter; ports are files, as a printer's device would be.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/testing/fake_usb_system.h"
#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"
#include "platform/testing/private_cupsd.h"
#include "platform/testing/temp_prefix.h"
#include "opos/vprinter/render.h"  // the virtual receipt printer reads the device's bytes back

namespace {

using tillkit::testing::DistDir;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

using Outcome = tillkit::testing::CommandRun;

class HarvoOnCups : public ::testing::Test {
 protected:
  explicit HarvoOnCups(tillkit::testing::PrivateCupsdOptions options = {}) : cupsd_(options) {}

  void SetUp() override {
    if (!cupsd_.available()) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_EQ(cupsd_.error(), "");
    lpt1_ = prefix_.dir() + "/dosdevices/lpt1";
    WriteFile(lpt1_, "");
  }

  // Runs a command line (in the distribution folder, on a Windows 10 x64 machine in English).
  static Outcome Shell(const std::string& command) {
    return tillkit::testing::RunCommandLine(
        "cd '" + DistDir() + "' && env TILLKIT_WINVER=10.0 TILLKIT_ARCH=9 TILLKIT_UILANG=0x0409 " +
        command + " 2>&1");
  }
  static Outcome Harvo(const std::string& args) { return Shell("./harvo " + args); }

  // What the device received, once the queue is done with its jobs.
  std::string Device(const std::string& queue) {
    for (int i = 0; i < 600; ++i) {
      if (Shell("lpstat -o '" + queue + "'").out.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ReadFile(lpt1_);
  }

  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::PrivateCupsd cupsd_;
  std::string lpt1_;
};

bool InkBetween(const vprinter::Bitmap& page, int top, int bottom) {
  for (int y = top; y < bottom && y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (page.at(x, y)) return true;
  return false;
}

TEST_F(HarvoOnCups, InstallAddsAQueueOnThePortsDeviceThatLpAndTheTestPagePrintThrough) {
  Outcome run = Harvo("install LM440-D --port LPT1:");
  ASSERT_EQ(run.status, 0) << run.out << cupsd_.Log();
  EXPECT_EQ(run.out, "Succeed !\nprinter: LM440-D\n");
  run = Shell("lpstat -v");
  EXPECT_EQ(run.out, "device for LM440-D: " + lpt1_ + "\n");
  EXPECT_EQ(Harvo("printers").out,
            "spooler: cups (" + cupsd_.socket() + ")\nLM440-D\tLM440-D\tLPT1:\n");

  // lp prints a text through the queue in the printer's font; LM440-D has no cutter, so it is fed.
  WriteFile(prefix_.dir() + "/hello.txt", "Hello from lp\n");
  ASSERT_EQ(Shell("lp -d LM440-D '" + prefix_.dir() + "/hello.txt'").status, 0);
  std::string bytes = Device("LM440-D");
  ASSERT_EQ(bytes.substr(0, 2), "\x1b@") << cupsd_.Log();
  EXPECT_NE(bytes.find("Hello from lp\n"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1dV"), std::string::npos);

  // The test page comes out of the device as raster: the title picture at the top, the printer
  // name at y 430.
  run = Harvo("testpage LM440-D");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.rfind("job ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(": printed\n"), std::string::npos) << run.out;
  bytes = Device("LM440-D");
  ASSERT_NE(bytes.find("\x1dv0"), std::string::npos) << cupsd_.Log();
  const auto job = vprinter::RenderBytes(bytes);
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_TRUE(InkBetween(job.pages[0], 20, 107));
  EXPECT_TRUE(InkBetween(job.pages[0], 420, 460));
}

TEST_F(HarvoOnCups, CopiesGetQueueNamesCupsTakesAndTheDefaultIsTheDisplayName) {
  ASSERT_EQ(Harvo("install KT-27C --port LPT1:").status, 0);
  Outcome run = Harvo("install KT-27C --default --port LPT1:");
  EXPECT_EQ(run.out, "Succeed !\nprinter: KT-27C (copy 1)\n");
  EXPECT_EQ(Harvo("printers").out,
            "spooler: cups (" + cupsd_.socket() +
                ")\nKT-27C\tKT-27C\tLPT1:\tdefault\nKT-27C (copy 1)\tKT-27C\tLPT1:\n");
  EXPECT_EQ(Shell("lpstat -d").out, "system default destination: KT-27C\n");
  EXPECT_NE(Shell("lpstat -l -p KT-27C_copy_1").out.find("Description: KT-27C (copy 1)"),
            std::string::npos);

  // The copy prints its test page with its full name, and KT-27C cuts after it.
  run = Harvo("testpage 'KT-27C (copy 1)'");
  EXPECT_EQ(run.status, 0) << run.out;
  const auto job = vprinter::RenderBytes(Device("KT-27C_copy_1"));
  EXPECT_EQ(job.cuts.size(), 1u) << cupsd_.Log();
}

TEST_F(HarvoOnCups, TestPageOnAStoppedQueueSaysHowToStartIt) {
  ASSERT_EQ(Harvo("install KT-27C --port LPT1:").status, 0);
  ASSERT_EQ(Shell("cupsdisable -r 'Paper jam' KT-27C").status, 0);
  const Outcome run = Harvo("testpage KT-27C");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.out.find(
          "harvo: The device is not ready. The CUPS queue KT-27C is stopped (Paper jam); once the "
          "printer is ready, cupsenable KT-27C starts it again.\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile(lpt1_), "");
}

TEST_F(HarvoOnCups, WithoutAParallelPortTheLpt1FallbackInstallsOnTheCommandLineAndInTheWindow) {
  tillkit::testing::FakeUsbSystem
      machine;                     // no USB printer, and no parallel port under its device root
  std::filesystem::remove(lpt1_);  // nor a dosdevices entry for LPT1
  // No USB printer found: the command line falls back to LPT1:.
  Outcome run = Harvo("install KT-21");
  ASSERT_EQ(run.status, 0) << run.out << cupsd_.Log();
  EXPECT_EQ(run.out, "Succeed !\nprinter: KT-21\n");
  // The window with the interface "Other".
  const std::string script = prefix_.dir() + "/install.txt";
  WriteFile(script, "click 1035\nanswer no\nclick 1019\n");
  run = Harvo("--script '" + script + "'");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(
      run.out.find(
          "msgbox \"harvo\" none yesno \"Succeed !\\nDo you want to configure printer now?\"\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(Harvo("printers").out, "spooler: cups (" + cupsd_.socket() +
                                       ")\nKT-21\tKT-21\tLPT1:\nLM440-D\tLM440-D\tLPT1:\n");
  const std::string device = "parallel:" + machine.devroot() + "/lp0\n";
  EXPECT_EQ(Shell("lpstat -v").out,
            "device for KT-21: " + device + "device for LM440-D: " + device);
}

class HarvoOnCupsWithoutAdministration : public HarvoOnCups {
 protected:
  HarvoOnCupsWithoutAdministration() : HarvoOnCups({.admin_allowed = false}) {}
};

TEST_F(HarvoOnCupsWithoutAdministration, InstallSaysThatCupsRefusedAndWhy) {
  const Outcome run = Harvo("install LM440-D --port LPT1:");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out.rfind("Access is denied. CUPS at " + cupsd_.socket() + " does not let user ", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("administer printers (adding queue LM440-D: "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nInstall Failed ! \n"), std::string::npos) << run.out;
}

}  // namespace
