// SPDX-License-Identifier: Apache-2.0
// The harvo commands, run as the real program from the distribution on a temporary prefix.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/testing/fake_usb_system.h"
#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;

using Outcome = tillkit::testing::CommandRun;

// Each test drives the built harvo program through a shell line and compares its exit status and
// its text with what a user would see. Harvo builds the line and returns an Outcome; standard
// error is folded into the text. The commands of one test share the temporary prefix and the fake
// USB system, so a printer installed by one call is there for the next, although each call is a
// new process. A test that looks at printed bytes calls Listen first, then Harvo, then Received.
class HarvoCommands : public ::testing::Test {
 protected:
  // Runs harvo in folder (the distribution unless given) on a fixed Windows 10 x64 machine.
  Outcome Harvo(const std::string& args, const std::string& settings = "TILLKIT_UILANG=0x0409",
                const std::string& folder = tillkit::testing::DistDir()) {
    // The working folder matters because the driver folders are looked up there, while the program
    // itself is started from the distribution. settings comes after the two fixed variables, and
    // env lets the last assignment of a name win, so TILLKIT_ARCH=0 there replaces the 9. args is
    // pasted unquoted: a printer name with blanks needs its own quotes.
    const std::string command = "cd '" + folder + "' && env TILLKIT_WINVER=10.0 TILLKIT_ARCH=9 " +
                                settings + " '" + tillkit::testing::DistDir() + "/harvo' " + args +
                                " 2>&1";
    return tillkit::testing::RunCommandLine(command);
  }
  // The x64 folder fits the TILLKIT_ARCH=9 that Harvo sets. weakly_canonical also takes a path
  // that does not exist yet.
  std::string DriverDirectory() const {
    return fs::weakly_canonical(prefix_.dir() + "/spool/drivers/x64").string();
  }
  // The line of "harvo printers" that names the spooler: the embedded one of the prefix.
  std::string SpoolerLine() const {
    // The program prints the resolved path, so a prefix reached through a symbolic link must be
    // resolved here too or the texts would differ.
    return "spooler: embedded (" + fs::weakly_canonical(prefix_.dir() + "/spool").string() + ")\n";
  }
  // What a printer (a FIFO) received; opened for reading before the command runs.
  int Listen(int lp) {
    // With O_NONBLOCK, opening a FIFO for reading returns at once although nobody writes yet;
    // without it the test would hang here. O_CLOEXEC keeps the descriptor out of the command's
    // processes.
    return ::open(usb_.DeviceNode(lp).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  static std::string Received(int fd) {
    std::string bytes;
    char buffer[65536];
    // Reading ends at 0, when no writer is left, and also at -1, when the FIFO is empty or the
    // read fails. What was read so far is returned in each case, so call this only after the
    // command has ended.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // The descriptor is closed by now: each Listen serves one Received.
    return bytes;
  }
  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::FakeUsbSystem usb_;  // no USB printer is attached unless a test attaches one
};

TEST_F(HarvoCommands, InstallTwiceAndList) {
  Outcome run = Harvo("install LM440-D --port LPT1:");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Succeed !\nprinter: LM440-D\n");
  run = Harvo("install LM440-D --port LPT1:");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Succeed !\nprinter: LM440-D (copy 1)\n");
  run = Harvo("printers");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, SpoolerLine() + "LM440-D\tLM440-D\tLPT1:\nLM440-D (copy 1)\tLM440-D\tLPT1:\n");
}

TEST_F(HarvoCommands, DefaultPortRowNumbersAndDefaultPrinter) {
  // A number picks the model by its row in the catalogue, counted from 0, so 0 is KT-21.
  EXPECT_EQ(Harvo("install 0").out,
            "Succeed !\nprinter: KT-21\n");  // LPT1: with no USB printer attached
  EXPECT_EQ(Harvo("install kt-27c --port USB002").status, 0);
  Outcome run = Harvo("install 0 --default --port COM3:");
  EXPECT_EQ(run.out, "Succeed !\nprinter: KT-21 (copy 1)\n");
  // The default mark is on KT-21 and not on the copy that was installed with --default: the
  // default is set by the model's display name. The list is in name order, not in order of
  // installation, as KT-27C was installed before the copy.
  EXPECT_EQ(
      Harvo("printers").out,
      SpoolerLine() +
          "KT-21\tKT-21\tLPT1:\tdefault\nKT-21 (copy 1)\tKT-21\tCOM3:\nKT-27C\tKT-27C\tUSB002\n");
}

TEST_F(HarvoCommands, MissingHelpFileFailsAtStaging) {
  // The driver folders are copied so that one file can be taken away without touching the
  // distribution that the other tests use.
  const std::string folder = prefix_.dir() + "/program";
  fs::create_directories(folder);
  for (const char* f : {"Windows NT x86", "Windows x64"}) {
    fs::copy(tillkit::testing::DistDir() + "/" + f, folder + "/" + f, fs::copy_options::recursive);
  }
  fs::remove(folder + "/Windows x64/UNIDRV.HLP");
  Outcome run = Harvo("install LM440-D --port LPT1:", "TILLKIT_UILANG=0x0409", folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Malfunction !\nInstall Failed ! \n");
  std::vector<std::string> staged;
  for (const auto& entry : fs::directory_iterator(DriverDirectory())) {
    // Subfolders are left out; only files lying directly in the driver directory count as staged.
    if (entry.is_regular_file()) staged.push_back(entry.path().filename().string());
  }
  std::sort(staged.begin(), staged.end());
  // Seven of the eight files are there. TTFSUB.GPD and STDNAMES.GPD come after UNIDRV.HLP in the
  // staging order, so a missing file does not stop the copying of the later ones, and the files
  // already copied stay after the failure.
  EXPECT_EQ(staged, (std::vector<std::string>{"KT31.DLL", "KT31C.GPD", "STDNAMES.GPD", "TTFSUB.GPD",
                                              "UNIDRV.DLL", "UNIDRVUI.DLL", "UNIRES.DLL"}));
  // System choice 3 is Vista, where the same failure also gives the advice to run as
  // administrator.
  run = Harvo("install LM440-D --system 3 --port LPT1:", "TILLKIT_UILANG=0x0409", folder);
  EXPECT_EQ(
      run.out,
      "Malfunction !\nPls try using <Run as administrator>open this App\nInstall Failed ! \n");
  EXPECT_EQ(Harvo("printers").out, SpoolerLine());
}

TEST_F(HarvoCommands, ChineseTexts) {
  const std::string chinese = "TILLKIT_UILANG=0x0804";
  EXPECT_EQ(Harvo("install LM440-D --port LPT1:", chinese).out, "安装成功！\nprinter: LM440-D\n");
  EXPECT_EQ(Harvo("install LM440-D --port LPT1:", chinese).out,
            "安装成功！\nprinter: LM440-D (副本 1)\n");
  EXPECT_EQ(Harvo("printers", chinese).out,
            SpoolerLine() + "LM440-D\tLM440-D\tLPT1:\nLM440-D (副本 1)\tLM440-D\tLPT1:\n");
  Outcome run = Harvo("install LM440-D --port LPT7:", chinese);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "指定的端口未知。\n安装失败！\n");
  // These settings replace the default ones, so TILLKIT_UILANG is not set by the test and the
  // language comes from LANG.
  run = Harvo("install LM440-D --port LPT1:", "LANG=zh_CN.UTF-8",
              prefix_.dir());  // no driver folders here
  EXPECT_EQ(run.out, "安装过程发生错误！\n安装失败！\n");
}

TEST_F(HarvoCommands, RefusedPortShowsTheSystemText) {
  // USB00X begins like a USB port but has no number, and is refused like any unknown port.
  Outcome run = Harvo("install KT-21 --port USB00X");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "The specified port is unknown.\nInstall Failed ! \n");
}

TEST_F(HarvoCommands, Detect) {
  Outcome run = Harvo("detect");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "system: Windows 10\narchitecture: x64\nlanguage: 0x0409\n"
            "You are using Windows 10 x64 OS.\nPlease select Windows 10 to install.\n");
  run = Harvo("detect", "TILLKIT_UILANG=0x0804 TILLKIT_WINVER=6.3 TILLKIT_ARCH=0");
  EXPECT_EQ(run.out,
            "system: Windows 8.1\narchitecture: x86\nlanguage: 0x0804\n"
            "您正使用的是Windows 8.1 x86系统。\n推荐选择Windows 8.1进行安装。\n");
  // 0x0C04 is a Chinese language too, but only 0x0804 gets the Chinese texts.
  run = Harvo("detect", "TILLKIT_UILANG=0x0C04 TILLKIT_ARCH=6");
  EXPECT_EQ(
      run.out,
      "system: Windows 10\narchitecture: Intel Itanium-based\nlanguage: 0x0C04\n"
      "You are using Windows 10 Intel Itanium-based OS.\nPlease select Windows 10 to install.\n");
  // When the version cannot be read, the architecture stays empty as well, although TILLKIT_ARCH
  // is still 9. The lines are printed all the same and only the status tells of the failure.
  run = Harvo("detect", "TILLKIT_WINVER=x TILLKIT_UILANG=0x0409");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      "system: \narchitecture: \nlanguage: 0x0409\nYou are using   OS.\nPlease select  to install.\n");
}

TEST_F(HarvoCommands, UsageErrors) {
  // Two of these lie just past a range: the catalogue has rows 0 to 6, so 7 is no model, and
  // --system ends at 5.
  for (const char* args :
       {"frobnicate", "install", "install KT-99", "install 7", "install KT-21 --system 6",
        "install KT-21 --port", "install KT-21 --bogus", "detect now", "printers all"}) {
    Outcome run = Harvo(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.out.find("usage: harvo detect"), std::string::npos) << args;
  }
  EXPECT_EQ(Harvo("printers").out, SpoolerLine());  // nothing was installed
  // Without arguments the window opens; --script runs it under the script host.
  Outcome run = Harvo("--script");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("usage: harvo --script FILE"), std::string::npos) << run.out;
  run = Harvo("--script " + prefix_.dir() + "/missing.txt");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("cannot read the script"), std::string::npos) << run.out;
}

TEST_F(HarvoCommands, UsbPortsBannersAndInstallOnTheAttachedPrinter) {
  EXPECT_EQ(Harvo("ports").out, "Have not found a USB printer device !\n");
  EXPECT_EQ(Harvo("ports").status, 1);
  // Port numbers are not lp numbers: lp 1 gets USB001 here, and so does lp 0 in TestPage. The
  // device of the other vendor gets no port in the list.
  usb_.Add({.port = "1-1", .serial = "A", .lp = 1});
  usb_.Add({.port = "1-2", .vendor = "04b8", .serial = "OTHER", .lp = 0});  // not of a known vendor
  usb_.Add({.port = "1-3", .serial = "B", .lp = 2});
  Outcome run = Harvo("ports");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Your USB printer's Port is :\n\tUSB001 ;\n\tUSB002 ;\n");
  // The foreign printer is listened to as well, to show that banner sends it nothing.
  const int first = Listen(1), other = Listen(0), second = Listen(2);
  run = Harvo("banner");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Your USB printer's Port is :\n\tUSB001 ;\n\tUSB002 ;\n");
  EXPECT_NE(Received(first).find("*        USB001         *"), std::string::npos);
  EXPECT_EQ(Received(other), "");
  EXPECT_NE(Received(second).find("*        USB002         *"), std::string::npos);
  // An installation without a port takes the attached printer's.
  EXPECT_EQ(Harvo("install KT-21C").out, "Succeed !\nprinter: KT-21C\n");
  // Two known printers are attached; the installation took the first one's port.
  EXPECT_EQ(Harvo("printers").out, SpoolerLine() + "KT-21C\tKT-21C\tUSB001\n");
}

TEST_F(HarvoCommands, UsbPrintersAreChosenAsTheWindowChoosesThemOnEverySystem) {
  // A printer without a device node is not linked. The window's port poll takes it on any system, so
  // the commands do too, on Windows 7 as on Windows 10.
  usb_.Add({.port = "1-1", .serial = "OFF", .lp = 0, .device_node = false});
  for (const char* system : {"TILLKIT_WINVER=6.1", "TILLKIT_WINVER=10.0"}) {
    // Passing settings drops the default text, so the language has to be named again.
    const std::string settings = std::string("TILLKIT_UILANG=0x0409 ") + system;
    Outcome run = Harvo("ports", settings);
    EXPECT_EQ(run.status, 0) << system;
    EXPECT_EQ(run.out, "Your USB printer's Port is :\n\tUSB001 ;\n") << system;
    EXPECT_EQ(Harvo("banner", settings).out, "Your USB printer's Port is :\n\tUSB001 ;\n")
        << system;
  }
  EXPECT_EQ(Harvo("install KT-21", "TILLKIT_UILANG=0x0409 TILLKIT_WINVER=6.1").out,
            "Succeed !\nprinter: KT-21\n");
  EXPECT_EQ(Harvo("printers").out, SpoolerLine() + "KT-21\tKT-21\tUSB001\n");
}

TEST_F(HarvoCommands, TestPageThatCannotBeDrawnSaysTheFirstCause) {
  ASSERT_EQ(Harvo("install KT-21 --port LPT1:").status, 0);
  // An x86 machine now: the printer's driver is one of the other architecture.
  Outcome run = Harvo("testpage KT-21", "TILLKIT_UILANG=0x0409 TILLKIT_ARCH=0");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      "harvo: The printer driver is unknown.\nharvo: the test page cannot be drawn for KT-21\n");
  // The driver's description cannot be read any more.
  tillkit::testing::WriteFile(DriverDirectory() + "/3/KT21.GPD", "*PPD-Adobe: \"4.3\"\n");
  // The file still begins with the right first line but holds nothing after it, so the description
  // is refused for its content.
  run = Harvo("testpage KT-21");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "harvo: The data is invalid.\nharvo: the test page cannot be drawn for KT-21\n");
  // The page is drawn before a job is made, so a page that cannot be drawn leaves no job file
  // behind.
  EXPECT_FALSE(fs::exists(prefix_.dir() + "/spool/jobs/1.job"));
}

TEST_F(HarvoCommands, TestPage) {
  usb_.Add({.port = "1-1", .serial = "A", .lp = 0});
  ASSERT_EQ(Harvo("install KT-21C").status, 0);
  const int printer = Listen(0);
  Outcome run = Harvo("testpage kt-21c");
  EXPECT_EQ(run.status, 0);
  const std::string jobs = fs::weakly_canonical(prefix_.dir() + "/spool/jobs").string();
  // In 1-1.png the first number is the job's and has nothing to do with the USB port 1-1; the
  // second job below gives 2-1.png.
  EXPECT_EQ(run.out, "job 1: printed\npage: " + jobs + "/1-1.png\n");
  const std::string bytes = Received(printer);
  // ESC @ resets the printer and must come first; GS v 0 then carries the page as raster.
  EXPECT_EQ(bytes.substr(0, 2), "\x1b@");
  EXPECT_NE(bytes.find("\x1dv0"), std::string::npos);
  // The cut command is four bytes long: GS V, 0x42 and a feed length. The last byte is left out of
  // the comparison, so the feed may change freely.
  EXPECT_EQ(bytes.substr(bytes.size() - 4, 3), "\x1dV\x42");  // fed to the cutter and cut
  // Unplugged: the page is kept for later.
  usb_.Remove("1-1");
  // The job still gets the next number and its page is still drawn; only the sending fails.
  run = Harvo("testpage KT-21C");
  EXPECT_EQ(run.status, 1);  // nothing printed: a failure, with its reason
  EXPECT_EQ(run.out,
            "job 2: not sent: no printer attached holds port USB001\npage: " + jobs + "/2-1.png\n");
  run = Harvo("testpage KT-99");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "harvo: The printer name is invalid.\n");
  EXPECT_EQ(Harvo("testpage").status, 2);
}

// The --json forms carry what the text says, field by field; default and remove change the spooler's
// printers by name.
TEST_F(HarvoCommands, JsonListingsDefaultAndRemove) {
  usb_.Add({.port = "1-1", .serial = "A", .lp = 1});
  usb_.Add({.port = "1-3", .serial = "B", .lp = 2});
  ASSERT_EQ(Harvo("install KT-21 --port LPT1:").status, 0);
  ASSERT_EQ(Harvo("install LM440-D --default --port USB002").status, 0);
  ASSERT_EQ(Harvo("install LM440-D --port COM3:").status, 0);

  Outcome run = Harvo("printers --json", "TILLKIT_UILANG=0x0409 2>/dev/null");
  ASSERT_EQ(run.status, 0);
  auto printers = nlohmann::json::parse(run.out);
  // substr(9) drops "spooler: " from the expected line, and the line end missing in the JSON value
  // is added on the other side.
  EXPECT_EQ(printers["spooler"].get<std::string>() + "\n", SpoolerLine().substr(9));
  // The order of the printers counts in this comparison, the order of the fields within one does
  // not.
  EXPECT_EQ(printers["printers"], nlohmann::json::parse(R"j([
      {"name": "KT-21", "driver": "KT-21", "port": "LPT1:", "default": false},
      {"name": "LM440-D", "driver": "LM440-D", "port": "USB002", "default": true},
      {"name": "LM440-D (copy 1)", "driver": "LM440-D", "port": "COM3:", "default": false}])j"));

  run = Harvo("ports --json");
  EXPECT_EQ(run.status, 0);
  const auto ports = nlohmann::json::parse(run.out);
  // This must stop the test on failure, since the lines below use the second element.
  ASSERT_EQ(ports["printers"].size(), 2u) << run.out;
  EXPECT_EQ(ports["printers"][1]["port"], "USB002");
  EXPECT_EQ(ports["printers"][1]["port_number"], 2);
  EXPECT_NE(ports["printers"][1]["device_path"].get<std::string>().find("usb#"), std::string::npos)
      << run.out;

  run = Harvo("detect --json", "TILLKIT_UILANG=0x0804 TILLKIT_WINVER=6.3 TILLKIT_ARCH=0");
  EXPECT_EQ(run.status, 0);
  const auto detected = nlohmann::json::parse(run.out);
  EXPECT_EQ(detected["system"], "Windows 8.1");
  EXPECT_EQ(detected["architecture"], "x86");
  EXPECT_EQ(detected["language"], "0x0804");
  // 8 and 8.1 share choice 5.
  EXPECT_EQ(detected["system_choice"], 5);
  EXPECT_EQ(detected["recommendation"],
            "您正使用的是Windows 8.1 x86系统。\n推荐选择Windows 8.1进行安装。");
  EXPECT_EQ(detected["models"].size(), 7u);

  // The answer repeats the name as typed, while the list below marks the printer under its stored
  // name KT-21.
  EXPECT_EQ(Harvo("default kt-21").out, "default: kt-21\n");
  run = Harvo("remove 'LM440-D (copy 1)'");
  EXPECT_EQ(run.status, 0) << run.out;
  run = Harvo("remove Nobody");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("harvo: "), std::string::npos) << run.out;
  EXPECT_EQ(Harvo("printers").out,
            SpoolerLine() + "KT-21\tKT-21\tLPT1:\tdefault\nLM440-D\tLM440-D\tUSB002\n");
  for (const char* args : {"printers --xml", "ports --json x", "default", "remove a b"}) {
    EXPECT_EQ(Harvo(args).status, 2) << args;
  }
}

}  // namespace
