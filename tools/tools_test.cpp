// SPDX-License-Identifier: Apache-2.0
// The tools the setup program starts, run from the distribution under the script host: the printer
// property sheet (rundll32.exe with the printer user interface entry) and the driver package
// installer stand-in.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/testing/run_command.h"
#include "platform/testing/fake_serial_ports.h"
#include "platform/testing/fake_usb_system.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using tillkit::testing::DistDir;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

// Runs programs of the distribution as separate shell processes and compares their whole output,
// and usually the exit code, with expected text. Sheet stores a script in the temporary prefix and
// passes its path to Run, which builds the command line; the installer test writes its script
// itself and calls Run directly. Each test gets a new fixture, so a printer must be installed
// before its sheet can open. State then carries over between the processes of one test, which lets
// harvo confirm what the sheet changed.
class Tools : public ::testing::Test {
 protected:
  // Runs a program of the distribution (in its folder) with the settings; standard output and error,
  // and the exit code.
  std::string Run(const std::string& settings, const std::string& program, const std::string& args,
                  int* code = nullptr) {
    // The shell applies redirections from left to right, so "2>/dev/null" inside args overrides
    // the earlier 2>&1. Settings, program and args are pasted in as shell text: callers must quote
    // paths with spaces themselves. If cd fails, the program is not started and the status is that
    // of cd.
    const std::string command =
        "cd '" + DistDir() + "' && env TILLKIT_WINVER=10.0 TILLKIT_ARCH=9 " + settings + " " +
        program + " 2>&1 " + args;  // args may send standard error elsewhere
    auto run = tillkit::testing::RunCommandLine(command);
    if (code) *code = run.status;
    // A member of a local is not moved implicitly on return, so without std::move the output would
    // be copied.
    return std::move(run.out);
  }
  std::string Sheet(const std::string& language, const std::string& script,
                    const std::string& entry, int* code = nullptr) {
    // Every call overwrites the same script file, so only the latest script exists.
    WriteFile(prefix_.dir() + "/script.txt", script);
    // The entry stays unquoted so that the shell splits it into arguments; a '' in it arrives as
    // an empty argument.
    return Run("TILLKIT_UILANG=" + language, "./rundll32.exe",
               "--script '" + prefix_.dir() + "/script.txt' " + entry, code);
  }

  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::FakeUsbSystem usb_;
};

TEST_F(Tools, PropertySheetChangesThePrintersPortOnItsPortPage) {
  ASSERT_EQ(Run("TILLKIT_UILANG=0x0409", "./harvo", "install KT-21 --port LPT1:"),
            "Succeed !\nprinter: KT-21\n");
  usb_.Add({.port = "1-1", .serial = "P1", .lp = 0});
  // Pins the name the new USB port gets, since the script below picks ports by list index, not by
  // name.
  ASSERT_EQ(Run("TILLKIT_UILANG=0x0409", "./harvo", "ports"),
            "Your USB printer's Port is :\n\tUSB001 ;\n");
  int code = -1;
  // Only dump adds a control line; select and click show up through later dumps. Tab 2 holds the
  // port list, where index 0 is LPT1:, 7 is USB001 and 3 is COM1:. Selecting 7 enables Apply,
  // clicking it disables it again, and tab 0 then shows USB001. The last select takes COM1:, which
  // click 1 commits as it closes the sheet, hence "end 200 1".
  const std::string out = Sheet(
      "0x0409",
      "dump 12320\ndump 1101\ndump 1109\nselect 12320 2\ndump 1303\ndump 1305\ndump 1101\n"
      "select 1303 7\ndump 1305\ndump 12321\nclick 12321\ndump 12321\nselect 12320 0\ndump 1109\n"
      "select 12320 2\nselect 1303 3\nclick 1\n",
      "printui.dll,PrintUIEntry /p /n KT-21", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out,
            "open 200 \"KT-21 Properties\"\n"
            "control 12320 tab enabled=1 visible=1 sel=0 text=\"General\"\n"
            "control 1101 edit enabled=1 visible=1 text=\"KT-21\"\n"
            "control 1109 static enabled=1 visible=1 text=\"LPT1:\"\n"
            "control 1303 list enabled=1 visible=1 sel=0 text=\"LPT1:\"\n"
            "control 1305 static enabled=1 visible=1 text=\"Printer Port\"\n"
            "control 1101 edit enabled=1 visible=0 text=\"KT-21\"\n"
            "control 1305 static enabled=1 visible=1 text=\"Virtual printer port for USB\"\n"
            "control 12321 button enabled=1 visible=1 text=\"&Apply\"\n"
            "control 12321 button enabled=0 visible=1 text=\"&Apply\"\n"
            "control 1109 static enabled=1 visible=1 text=\"USB001\"\n"
            "end 200 1\n"
            "exit 0\n");
  // Apply reached the spooler, and OK the second change.
  EXPECT_EQ(Run("", "./harvo", "printers 2>/dev/null"), "KT-21\tKT-21\tCOM1:\n");
}

TEST_F(Tools, PropertySheetInChineseAndItsRefusals) {
  ASSERT_EQ(Run("TILLKIT_UILANG=0x0409", "./harvo", "install KT-21 --port LPT1:"),
            "Succeed !\nprinter: KT-21\n");
  // Escape ends the dialog with 2, not 1, yet the process still exits with 0.
  EXPECT_EQ(Sheet("0x0804", "dump 12320\nselect 12320 2\ndump 1302\nkey esc\n",
                  "printui.dll,PrintUIEntry /p /n KT-21"),
            "open 200 \"KT-21 属性\"\n"
            "control 12320 tab enabled=1 visible=1 sel=0 text=\"常规\"\n"
            "control 1302 static enabled=1 visible=1 text=\"端口:\"\n"
            "end 200 2\nexit 0\n");
  struct Refusal {
    std::string entry;
    std::string transcript;
  };
  // An unknown name and an empty one give the same message. Line breaks and quotes within a
  // message are escaped in the transcript, so each box stays on one line there.
  const Refusal refusals[] = {
      {"printui.dll,PrintUIEntry /p /n KT-99",
       "msgbox \"Printers\" error ok \"The printer name is invalid.\"\nanswer ok (default)\nexit 1\n"},
      {"printui.dll,PrintUIEntry /p /n ''",
       "msgbox \"Printers\" error ok \"The printer name is invalid.\"\nanswer ok (default)\nexit 1\n"},
      {"printui.dll,PrintUIEntry /dl /n KT-21",
       "msgbox \"Printer User Interface\" error ok \"The arguments are invalid.\\n\\nUse: rundll32.exe "
       "printui.dll,PrintUIEntry /p /n \\\"printer name\\\"\"\nanswer ok (default)\nexit 1\n"},
      {"shell32.dll,Control_RunDLL",
       "msgbox \"RunDLL\" error ok \"There was a problem starting shell32.dll\\n\\nThe specified module could not be "
       "found.\"\nanswer ok (default)\nexit 1\n"},
  };
  for (const Refusal& r : refusals) {
    int code = -1;
    // With an empty script nothing answers the message box, so it takes its default button, which
    // the transcript marks as "(default)".
    EXPECT_EQ(Sheet("0x0409", "", r.entry, &code), r.transcript) << r.entry;
    EXPECT_EQ(code, 1) << r.entry;
  }
  // Neither the cancelled sheet nor a refused call may alter the port set at installation.
  EXPECT_EQ(Run("", "./harvo", "printers 2>/dev/null"), "KT-21\tKT-21\tLPT1:\n");
}

TEST_F(Tools, DriverInstallerSaysNoDriverIsNeededAndShowsTheAttachedDevices) {
  // Being local, serial is destroyed before the fixture's usb_ that it was built on.
  tillkit::testing::FakeSerialPorts serial(usb_);
  WriteFile(prefix_.dir() + "/script.txt", "dump 302\ndump 304\n");
  // Holds just the path, so rewriting the file later changes what the same argument runs.
  const std::string script = "--script '" + prefix_.dir() + "/script.txt'";
  // The script ends without closing the window, which then closes with 2, as Escape does on the
  // property sheet.
  EXPECT_EQ(Run("TILLKIT_UILANG=0x0409", "'./Windows x64/DPInst64.exe'", script),
            "open 300 \"Velquin V2.1\"\n"
            "control 302 static enabled=1 visible=1 text=\"Velquin USB virtual serial port\"\n"
            "control 304 static enabled=1 visible=1 text=\"No such device is attached now.\"\n"
            "end 300 2\nexit 0\n");
  serial.AddUsbSerial("1-2", "1cbe", "0002", "A", "ttyACM0");
  serial.AddUsbSerial("1-3", "1cbe", "0002", "B", "ttyACM1");
  // Only the second of two devices with equal ids gets a COM number, so the list must show both
  // forms: "a device without a COM name; COM5".
  serial.Name(5, "ttyACM1");
  EXPECT_EQ(
      Run("TILLKIT_UILANG=0x0409", "'./Windows NT x86/DPInst32.exe'", script),
      "open 300 \"Velquin V2.1\"\n"
      "control 302 static enabled=1 visible=1 text=\"Velquin USB virtual serial port\"\n"
      "control 304 static enabled=1 visible=1 text=\"Attached now: a device without a COM name; COM5\"\n"
      "end 300 2\nexit 0\n");
  // Clicking 1 covers the other way out: the window now ends with 1.
  WriteFile(prefix_.dir() + "/script.txt", "dump 304\nclick 1\n");
  EXPECT_EQ(
      Run("TILLKIT_UILANG=0x0804", "'./Windows NT x86/DPInst32.exe'", script),
      "open 300 \"Velquin V2.1\"\n"
      "control 304 static enabled=1 visible=1 text=\"当前已连接：一个没有 COM 端口名的设备; COM5\"\n"
      "end 300 1\nexit 0\n");
}

}  // namespace
