// SPDX-License-Identifier: Apache-2.0
// harvo's windows walked by scripts: the real program from the distribution under the script host, on
// a temporary machine (harvo_machine.h), its transcript compared line by line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "harvo/testing/harvo_machine.h"
#include "platform/shellapi.h"
#include "platform/testing/run_command.h"
#include "platform/testing/script_session.h"

namespace {

namespace fs = std::filesystem;
using tillkit::testing::ReadFile;
using tillkit::testing::ScriptSession;

// The open line of the install dialog and the end of the program after a dialog ended as cancelled.
constexpr const char* kOpen = "open 135 \"Install Configuration\"\n";
// Both results are 2 (IDCANCEL). Window 102 ends here without an earlier open line; an "open 102"
// line appears only in the runs where dialog 135 ended with 1.
constexpr const char* kCancelled = "end 135 2\nend 102 2\nexit 0\n";

// Run and Command hand the same settings_ and program_dir_ to the program, so within one test they
// see the same machine. Window state starts afresh with each Run, while installed printers remain.
// That is why a second installation in a test gets a name such as "LM440-D (copy 1)", and why
// Command("printers") can check what a Run did.
class HarvoWindows : public harvo::testing::HarvoMachine {
 protected:
  // The program comes from the distribution but works in program_dir_, so a test can delete driver
  // files there without touching the distribution.
  std::string Harvo() const { return tillkit::testing::DistDir() + "/harvo"; }
  std::string ErrorFile() const { return prefix_.dir() + "/err.txt"; }

  // The whole transcript of a script run; the run must end with exit code 0 and no error.
  std::string Run(const std::string& script) {
    // A new session for each call. A script that leaves the dialog open still ends: when the
    // script runs out the dialog closes as cancelled, so even an empty script yields kOpen
    // followed by kCancelled.
    ScriptSession session(Harvo(), program_dir_, settings_, ErrorFile());
    session.Send(script);
    // Starts at -1 so that a code which was not filled in cannot pass for the expected 0.
    int code = -1;
    // Finish has to come before the checks below: it supplies the exit code, and the error file is
    // read only once the run is over.
    const std::string out = session.Finish(code);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns a string.
    EXPECT_EQ(code, 0) << ReadFile(ErrorFile());
    EXPECT_EQ(ReadFile(ErrorFile()), "");
    return out;
  }

  // A harvo command in the program folder with the machine's settings; its output.
  std::string Command(const std::string& args) {
    // Each word is put in single quotes because the paths may hold blanks; a path or setting with
    // a single quote in it would break the command. env takes the settings as NAME=value words
    // before the program.
    std::string command = "cd '" + program_dir_ + "' && env";
    for (const auto& s : settings_) command += " '" + s + "'";
    // The shell applies redirections from left to right, so one inside args wins over the 2>&1
    // before it. With "printers 2>/dev/null" the result holds standard output alone; with plain
    // "install ..." it holds both streams.
    command += " '" + Harvo() + "' 2>&1 " + args;  // args may send standard error elsewhere
    return tillkit::testing::RunCommandLine(command).out;
  }

  // The ids of the dumped radio buttons that are checked, separated by blanks.
  static std::string CheckedRadios(const std::string& transcript) {
    // Searches for the checked mark first and then looks back to the start of its line. The ids
    // come out in transcript order, and a result with a single id proves that no other dumped
    // radio button was checked.
    std::string ids;
    for (std::size_t at = transcript.find(" checked=1"); at != std::string::npos;
         at = transcript.find(" checked=1", at + 1)) {
      // On the first line rfind finds no line break and returns npos; adding 1 wraps it to 0,
      // which is the right start.
      const std::size_t line = transcript.rfind('\n', at) + 1;
      // The search for " radio " may run on into later lines, so a hit beyond the mark, or none at
      // all (npos is larger than any position), means that this line is something else, such as a
      // checked checkbox.
      if (transcript.compare(line, 8, "control ") != 0 || transcript.find(" radio ", line) > at)
        continue;
      // The id begins after the 8 characters of "control ". In "control 1002 radio" the next blank
      // is at offset 12, so 12 - 8 = 4 characters are taken.
      ids += (ids.empty() ? "" : " ") +
             transcript.substr(line + 8, transcript.find(' ', line + 8) - line - 8);
    }
    return ids;
  }
};

// Covers the defaults on which other tests build: USB (1034) and model 1014 are checked without a
// click. Visible and checked are independent, as 1010 shows, hidden yet checked. The controls come
// in the dialog's own order, not by id, and 1039 is still empty because no time has passed for the
// port poll.
TEST_F(HarvoWindows, EnglishStartRecommendsTheDetectedSystemWithEveryControl) {
  EXPECT_EQ(
      Run("dump\n"),
      std::string(kOpen) +
          "control 1022 groupbox enabled=1 visible=1 text=\"Select Windows OS\"\n"
          "control 1002 radio enabled=1 visible=1 checked=1 text=\"Windows 10\"\n"
          "control 1003 radio enabled=1 visible=1 checked=0 text=\"Windows XP\"\n"
          "control 1004 radio enabled=1 visible=1 checked=0 text=\"Windows 2003\"\n"
          "control 1005 radio enabled=1 visible=1 checked=0 text=\"Windows Vista\"\n"
          "control 1006 radio enabled=1 visible=1 checked=0 text=\"Windows 7\"\n"
          "control 1007 radio enabled=1 visible=1 checked=0 text=\"Windows 8/8.1\"\n"
          "control 1008 static enabled=1 visible=1 text=\"You are using Windows 10 x64 OS.\\nPlease select "
          "Windows 10 to install.\"\n"
          "control 1023 groupbox enabled=1 visible=0 text=\"Select Install Port\"\n"
          "control 1009 radio enabled=1 visible=0 checked=0 text=\"Install USB Virtual Serial Port Driver\"\n"
          "control 1010 radio enabled=1 visible=0 checked=1 text=\"Select POS-Printer Type\"\n"
          "control 1024 groupbox enabled=1 visible=1 text=\"Select Printer Series\"\n"
          "control 1011 radio enabled=1 visible=0 checked=0 text=\"KT-21\"\n"
          "control 1012 radio enabled=1 visible=0 checked=0 text=\"KT-21C\"\n"
          "control 1013 radio enabled=1 visible=1 checked=0 text=\"LM220-D\"\n"
          "control 1014 radio enabled=1 visible=1 checked=1 text=\"LM440-D\"\n"
          "control 1015 radio enabled=1 visible=0 checked=0 text=\"KT-35\"\n"
          "control 1016 radio enabled=1 visible=0 checked=0 text=\"KT-27\"\n"
          "control 1017 radio enabled=1 visible=0 checked=0 text=\"KT-27C\"\n"
          "control 1018 checkbox enabled=1 visible=1 checked=0 text=\"Set Default Printer\"\n"
          "control 1019 button enabled=1 visible=1 text=\"Install Now\"\n"
          "control 1020 button enabled=1 visible=1 text=\"Cancel\"\n"
          "control 1027 button enabled=1 visible=1 text=\"Check USB Port\"\n"
          "control 1030 static enabled=1 visible=0 text=\"*Remarks: \\\"C\\\" means item with cutter\"\n"
          "control 1033 static enabled=1 visible=1 text=\"Printer Interface :\"\n"
          "control 1034 radio enabled=1 visible=1 checked=1 text=\"USB\"\n"
          "control 1035 radio enabled=1 visible=1 checked=0 text=\"Other\"\n"
          "control 1039 static enabled=1 visible=1 text=\"\"\n"
          "control 1025 groupbox enabled=1 visible=1 text=\"USB Check\"\n"
          "control 1042 picture enabled=1 visible=1 text=\"\"\n" +
          kCancelled);
}

// 0x0404 and 0x0C04 share the primary language 0x04 with 0x0804, so a program that compared only
// the low bits would wrongly show Chinese for them. The whole language id has to match.
TEST_F(HarvoWindows, ChineseOnlyForChinesePrc) {
  // The transcript follows the order of the dump commands, not that of the ids, so the expected
  // lines below must keep this order.
  const std::string script =
      "dump 1008\ndump 1022\ndump 1018\ndump 1019\ndump 1020\ndump 1027\ndump 1030\ndump 1035\n";
  Set("TILLKIT_UILANG=0x0804");
  Set("TILLKIT_WINVER=6.1");
  Set("TILLKIT_ARCH=0");
  EXPECT_EQ(
      Run(script),
      std::string(
          "open 135 \"安装配置\"\n"
          "control 1008 static enabled=1 visible=1 text=\"您正使用的是Windows 7 "
          "x86系统。\\n推荐选择Windows 7进行安装。\"\n"
          "control 1022 groupbox enabled=1 visible=1 text=\"选择您的操作系统\"\n"
          "control 1018 checkbox enabled=1 visible=1 checked=0 text=\"是否设置成默认打印机\"\n"
          "control 1019 button enabled=1 visible=1 text=\"开始安装\"\n"
          "control 1020 button enabled=1 visible=1 text=\"退出\"\n"
          "control 1027 button enabled=1 visible=1 text=\"检测USB端口\"\n"
          "control 1030 static enabled=1 visible=0 text=\"*说明：后缀字母“C”表示带切刀机型\"\n"
          "control 1035 radio enabled=1 visible=1 checked=0 text=\"其它\"\n") +
          kCancelled);
  // Traditional Chinese and any other language: English.
  for (const char* language :
       {"TILLKIT_UILANG=0x0404", "TILLKIT_UILANG=0x0C04", "TILLKIT_UILANG=0x0407"}) {
    // Replaces the language only. Version 6.1 and architecture 0 stay set from above, hence
    // "Windows 7 x86" in the English text.
    Set(language);
    const std::string out = Run("dump 1008\n");
    // Cuts the transcript after its first line break, which leaves just the open line with the
    // window title.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), kOpen) << language;
    EXPECT_NE(out.find("You are using Windows 7 x86 OS.\\nPlease select Windows 7 to install."),
              std::string::npos)
        << language;
  }
}

// Checks the button and the wording separately, because they can differ: several versions share a
// button, yet the text gives each its own name.
TEST_F(HarvoWindows, DetectedSystemIsPreselected) {
  struct Case {
    const char* version;
    const char* checked;  // the checked system button
    const char* named;    // the system name in the recommendation
  };
  // There are six buttons for ten versions. 6.2 and 6.3 share 1007, while 5.0 and 7.0, which have
  // no button of their own, fall to 1002 like 10.0. The text for 7.0 is spelled "Unknow" in the
  // program, and the comparison is exact.
  const Case cases[] = {{"5.0", "1002", "Windows 2000"},  {"5.1", "1003", "Windows XP"},
                        {"5.2", "1004", "Windows 2003"},  {"6.0", "1005", "Windows Vista"},
                        {"6.1", "1006", "Windows 7"},     {"6.2", "1007", "Windows 8"},
                        {"6.3", "1007", "Windows 8.1"},   {"10.0", "1002", "Windows 10"},
                        {"10.1", "1002", "Windows 10.1"}, {"7.0", "1002", "Unknow"}};
  // Dumps all six system buttons, so that a second checked one would show up in CheckedRadios as
  // an additional id.
  const std::string script =
      "dump 1008\ndump 1002\ndump 1003\ndump 1004\ndump 1005\ndump 1006\ndump 1007\n";
  for (const Case& c : cases) {
    Set(std::string("TILLKIT_WINVER=") + c.version);
    const std::string out = Run(script);
    EXPECT_EQ(CheckedRadios(out), c.checked) << c.version << "\n" << out;
    EXPECT_NE(out.find(std::string("You are using ") + c.named + " x64 OS.\\nPlease select " +
                       c.named + " to install."),
              std::string::npos)
        << c.version;
  }
  // The version query fails: empty names, Windows 10 checked.
  Set("TILLKIT_WINVER=x");
  // With the name and the architecture both empty, only the blanks around them remain: three
  // before "OS." and two after "select". The expected text depends on these exact counts.
  const std::string out = Run("dump 1008\ndump 1002\n");
  EXPECT_EQ(
      out,
      std::string(kOpen) +
          "control 1008 static enabled=1 visible=1 text=\"You are using   OS.\\nPlease select  to install.\"\n"
          "control 1002 radio enabled=1 visible=1 checked=1 text=\"Windows 10\"\n" +
          kCancelled);
}

// The files in the x86 folder decide which model buttons are shown, while the installation on this
// x64 machine takes its files from elsewhere. Removing the x86 files therefore changes the buttons
// but does not make the installation fail.
TEST_F(HarvoWindows, ModelButtonsFollowTheDriverFilesAndInstallTakesTheCheckedRow) {
  struct Case {
    bool kt21, kt31;
    const char* shown;  // the shown buttons of 1011-1017
  };
  // KT31.DLL decides when it is there, whether or not KT21.DLL is beside it. Button 1015 is shown
  // in none of the four cases.
  const Case cases[] = {{true, true, "1013 1014"},
                        {true, false, "1011 1012 1016 1017"},
                        {false, true, "1013 1014"},
                        {false, false, ""}};
  const std::string x86 = program_dir_ + "/Windows NT x86/";
  for (const Case& c : cases) {
    // Both files are put back before any is removed, since the previous case may have deleted
    // them. Without overwrite_existing, copy_file would throw for a file that is still there.
    fs::copy_file(tillkit::testing::DistDir() + "/Windows NT x86/KT21.DLL", x86 + "KT21.DLL",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(tillkit::testing::DistDir() + "/Windows NT x86/KT31.DLL", x86 + "KT31.DLL",
                  fs::copy_options::overwrite_existing);
    if (!c.kt21) fs::remove(x86 + "KT21.DLL");
    if (!c.kt31) fs::remove(x86 + "KT31.DLL");
    // Without a click on a model the hidden or shown button 1014 (row 3) is installed.
    const std::string out =
        Run("dump 1011\ndump 1012\ndump 1013\ndump 1014\ndump 1015\ndump 1016\ndump 1017\n"
            "click 1035\nanswer no\nclick 1019\n");
    // Built in ascending id order with single blanks, the same form as Case::shown, so the two
    // strings can be compared directly.
    std::string shown;
    for (int id = 1011; id <= 1017; ++id) {
      if (out.find("control " + std::to_string(id) + " radio enabled=1 visible=1") !=
          std::string::npos)
        shown += (shown.empty() ? "" : " ") + std::to_string(id);
    }
    EXPECT_EQ(shown, c.shown) << c.kt21 << c.kt31;
    // Hiding the button does not uncheck it: 1014 stays checked in each case, which is why row 3
    // is installed even when no model is shown.
    EXPECT_NE(out.find("control 1014 radio enabled=1 visible=" + std::string(c.kt31 ? "1" : "0") +
                       " checked=1"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "msgbox \"harvo\" none yesno \"Succeed !\\nDo you want to configure printer now?\"\n"
            "answer no\n" +
            std::string(kCancelled)),
        std::string::npos)
        << out;
  }
  // The x64 installation found its files each time: four printers of row 3.
  EXPECT_EQ(
      Command("printers 2>/dev/null"),
      "LM440-D\tLM440-D\tLPT1:\nLM440-D (copy 1)\tLM440-D\tLPT1:\nLM440-D (copy 2)\tLM440-D\tLPT1:\n"
      "LM440-D (copy 3)\tLM440-D\tLPT1:\n");
}

// The missing file belongs to the x64 folder, the one this machine installs from. The script
// queues no answers, so both message boxes get their default, and the dialog then closes as
// cancelled.
TEST_F(HarvoWindows, InstallFailureEndsTheProgram) {
  fs::remove(program_dir_ + "/Windows x64/KT31.DLL");
  EXPECT_EQ(Run("click 1019\n"),
            std::string(kOpen) +
                "msgbox \"harvo\" none ok \"Malfunction !\"\nanswer ok (default)\n"
                "msgbox \"harvo\" none ok \"Install Failed ! \"\nanswer ok (default)\n" +
                kCancelled);
  // The failed installation must leave no printer entry behind.
  EXPECT_EQ(Command("printers 2>/dev/null"), "");
}

TEST_F(HarvoWindows, InstallOnLpt1OpensThePropertySheetAndEndsFiveSecondsLater) {
  // Occupies the name LM440-D beforehand, so that the second window run below has to install its
  // printer as "LM440-D (copy 1)".
  EXPECT_EQ(Command("install LM440-D --port LPT1:"), "Succeed !\nprinter: LM440-D\n");
  // The chosen model and the default printer box; every control is disabled while it installs.
  EXPECT_EQ(
      Run("click 1013\nclick 1018\nclick 1035\nanswer yes\nclick 1019\nwait 99\nwait 4900\ndump\nwait 1\n"),
      std::string(kOpen) +
          "msgbox \"harvo\" none yesno \"Succeed !\\nDo you want to configure printer now?\"\n"
          "answer yes\n"
          "end 135 1\n"
          "spawn \"rundll32.exe\" \"printui.dll,PrintUIEntry /p /n \\\"LM220-D\\\"\" \"\"\n"
          "open 102 \"Harvo\"\n"
          "control 1026 static enabled=1 visible=1 text=\"Harvo V8.01\"\n"
          "end 102 2\nexit 0\n");
  // Again on the same model: the sheet of the printer under its new name.
  const std::string out = Run("click 1035\nanswer yes\nclick 1019\nwait 5000\n");
  // The sheet has to be opened with the name the printer really got, not with the model name,
  // which here belongs to the earlier printer.
  EXPECT_NE(
      out.find(
          "spawn \"rundll32.exe\" \"printui.dll,PrintUIEntry /p /n \\\"LM440-D (copy 1)\\\"\" \"\"\n"),
      std::string::npos)
      << out;
  // The second run did not tick 1018, so LM220-D from the first run keeps the default mark.
  EXPECT_EQ(
      Command("printers 2>/dev/null"),
      "LM220-D\tLM220-D\tLPT1:\tdefault\nLM440-D\tLM440-D\tLPT1:\nLM440-D (copy 1)\tLM440-D\tLPT1:\n");
}

// Answering no ends dialog 135 with 2 instead of 1, so neither the property sheet nor window 102
// is opened. The printer stays installed all the same, as the list at the end shows.
TEST_F(HarvoWindows, NoToThePortSettingsEndsTheProgram) {
  Set("TILLKIT_UILANG=0x0804");
  EXPECT_EQ(Run("click 1035\nanswer no\nclick 1019\n"),
            "open 135 \"安装配置\"\n"
            "msgbox \"harvo\" none yesno \"安装成功！\\n是否要对打印机进行端口设置？\"\n"
            "answer no\n" +
                std::string(kCancelled));
  EXPECT_EQ(Command("printers 2>/dev/null"), "LM440-D\tLM440-D\tLPT1:\n");
}

TEST_F(HarvoWindows, InstallOnTheAttachedUsbPrinterAndItsTestPage) {
  // Attached before the program starts, so Install finds it without a click on 1035; USB is the
  // interface checked at the start.
  usb_.Add({.port = "1-1", .serial = "P1", .lp = 0});
  EXPECT_EQ(Run("answer no\nclick 1019\n"),
            std::string(kOpen) +
                "msgbox \"harvo\" none yesno \"Succeed !\\nDo you want to printing test page?\"\n"
                "answer no\n" +
                kCancelled);
  // The answer is queued before the click, because the click itself raises the message box. Unlike
  // yes on LPT1, yes here still ends the dialog with 2 and opens no property sheet.
  EXPECT_EQ(Run("answer yes\nclick 1019\n"),
            std::string(kOpen) +
                "msgbox \"harvo\" none yesno \"Succeed !\\nDo you want to printing test page?\"\n"
                "answer yes\n" +
                kCancelled);
  // Both installations share USB001: the attached printer keeps its port number from one run to
  // the next.
  EXPECT_EQ(Command("printers 2>/dev/null"),
            "LM440-D\tLM440-D\tUSB001\nLM440-D (copy 1)\tLM440-D\tUSB001\n");
  // The test page went to the spooler under the printer's name.
  const std::string job = ReadFile(prefix_.dir() + "/spool/jobs/1.job");
  // Compares only the header before "Pages:". The first run answered no and printed nothing, so
  // job 1 belongs to the second run and names "LM440-D (copy 1)". Were "Pages:" absent, find would
  // return npos, the whole job would be compared and the check would fail.
  EXPECT_EQ(job.substr(0, job.find("Pages:")),
            "Document: LM440-D (copy 1)\nPrinter: LM440-D (copy 1)\nPort: USB001\n");
  // Windows 10: the name in its later form is traced at each Install.
  EXPECT_NE(Trace().find("Windows 10,1"), std::string::npos) << Trace();
}

// USB stays selected and a device is attached, but it does not count as a printer. Install then
// falls back to LPT1 and asks about configuring the printer instead of offering a test page.
TEST_F(HarvoWindows, UsbInterfaceWithoutAPrinterInstallsOnLpt1) {
  usb_.Add({.port = "1-1", .vendor = "04b8", .serial = "P1", .lp = 0});  // no vendor of the list
  EXPECT_EQ(
      Run("answer no\nclick 1019\n"),
      std::string(kOpen) +
          "msgbox \"harvo\" none yesno \"Succeed !\\nDo you want to configure printer now?\"\n"
          "answer no\n" +
          kCancelled);
  EXPECT_EQ(Command("printers 2>/dev/null"), "LM440-D\tLM440-D\tLPT1:\n");
}

TEST_F(HarvoWindows, ThePortPollTakesAPrinterThatIsNotLinkedOnEverySystem) {
  // Windows 7, whose Install and Check USB Port test the link state themselves; a printer without a
  // device node is not linked. Before the first poll Check USB Port passes it over; the poll takes it
  // and from then on so do Check USB Port and Install.
  Set("TILLKIT_WINVER=6.1");
  usb_.Add({.port = "1-1", .serial = "OFF", .lp = 0, .device_node = false});
  // The first click comes before the poll at 500 ms and finds nothing. The click also disables
  // 1027 for 2000 ms, so the script waits 500 + 2000 ms before the second click, which then
  // reports USB001.
  EXPECT_EQ(
      Run("click 1027\nwait 500\ndump 1039\nwait 2000\nclick 1027\nanswer no\nclick 1019\n"),
      std::string(kOpen) +
          "msgbox \"harvo\" none ok \"Have not found a USB printer device !\"\nanswer ok (default)\n"
          "control 1039 static enabled=1 visible=1 text=\"USB001\"\n"
          "msgbox \"harvo\" none ok \"Your USB printer's Port is :\\r\\n\\tUSB001 ;\\r\\n\"\n"
          "answer ok (default)\n"
          "msgbox \"harvo\" none yesno \"Succeed !\\nDo you want to printing test page?\"\n"
          "answer no\n" +
          kCancelled);
  EXPECT_EQ(Command("printers 2>/dev/null"), "LM440-D\tLM440-D\tUSB001\n");
}

// Drives the session directly instead of through Run, because printers have to come and go while
// the program is running.
TEST_F(HarvoWindows, PortLabelFollowsTheAttachedPrinter) {
  ScriptSession session(Harvo(), program_dir_, settings_, ErrorFile());
  // 499 + 1 ms pins the first poll to exactly 500 ms: the label is still empty just before it and
  // reads "USB00X" just after. The two clicks set up a selection that later polls must leave
  // alone.
  session.Send("dump 1039\nwait 499\ndump 1039\nwait 1\ndump 1039\nclick 1013\nclick 1018\n");
  EXPECT_EQ(session.ReadThrough("control 1039"),
            std::string(kOpen) + "control 1039 static enabled=1 visible=1 text=\"\"\n");
  EXPECT_EQ(session.ReadThrough("control 1039"),
            "control 1039 static enabled=1 visible=1 text=\"\"\n");
  // Reading the third dump before the printers are attached makes sure that the first poll is over
  // and cannot have seen them.
  EXPECT_EQ(session.ReadThrough("control 1039"),
            "control 1039 static enabled=1 visible=1 text=\"USB00X\"\n");
  usb_.Add({.port = "1-1", .serial = "P1", .lp = 0});
  usb_.Add({.port = "1-2", .serial = "P2", .lp = 1});
  session.Send("wait 500\ndump 1039\ndump 1013\ndump 1018\n");
  // Reads up to the last of the three dumps, so one comparison covers the new label and the
  // selection made before the poll.
  EXPECT_EQ(session.ReadThrough("control 1018"),
            "control 1039 static enabled=1 visible=1 text=\"USB001\"\n"
            "control 1013 radio enabled=1 visible=1 checked=1 text=\"LM220-D\"\n"
            "control 1018 checkbox enabled=1 visible=1 checked=1 text=\"Set Default Printer\"\n");
  usb_.Remove("1-1");  // the second printer keeps its own port
  session.Send("wait 500\ndump 1039\n");
  // The label shows one port, USB001 while both printers were attached. With the first gone it
  // moves to USB002, which shows that ports are not renumbered.
  EXPECT_EQ(session.ReadThrough("control 1039"),
            "control 1039 static enabled=1 visible=1 text=\"USB002\"\n");
  usb_.Remove("1-2");
  session.Send("wait 500\ndump 1039\n");
  EXPECT_EQ(session.ReadThrough("control 1039"),
            "control 1039 static enabled=1 visible=1 text=\"USB00X\"\n");
  int code = -1;
  // Finish returns only what ReadThrough has not consumed yet, here just the closing lines.
  EXPECT_EQ(session.Finish(code), kCancelled);
  EXPECT_EQ(code, 0);
}

// The button is still disabled 1999 ms after the click and enabled 1 ms later. The trace has no
// separators between entries, so "Windows 10" (10 characters) and "Windows 10,1" (12) make the 22
// characters compared.
TEST_F(HarvoWindows, CheckUsbPortReportsAndComesBackAfterTwoSeconds) {
  EXPECT_EQ(
      Run("click 1027\ndump 1027\nwait 1999\ndump 1027\nwait 1\ndump 1027\n"),
      std::string(kOpen) +
          "msgbox \"harvo\" none ok \"Have not found a USB printer device !\"\nanswer ok (default)\n"
          "control 1027 button enabled=0 visible=1 text=\"Check USB Port\"\n"
          "control 1027 button enabled=0 visible=1 text=\"Check USB Port\"\n"
          "control 1027 button enabled=1 visible=1 text=\"Check USB Port\"\n" +
          kCancelled);
  // The system name is traced, then its Windows 8 and later form.
  EXPECT_EQ(Trace().substr(0, 22), "Windows 10Windows 10,1");

  usb_.Add({.port = "1-1", .serial = "P1", .lp = 0});
  usb_.Add({.port = "1-2", .serial = "P2", .lp = 1});
  Set("TILLKIT_UILANG=0x0804");
  Set("TILLKIT_WINVER=6.1");
  // The first run left its Windows 10 names in the trace. They must go, because the checks below
  // expect "Windows 7" at position 0.
  fs::remove(TracePath());
  // The wait lets the button become enabled again; a second click before 2000 ms would meet a
  // disabled button.
  EXPECT_EQ(
      Run("click 1027\nwait 2000\nclick 1027\n"),
      "open 135 \"安装配置\"\n"
      "msgbox \"harvo\" none ok \"当前USB打印机的打印端口是：\\r\\n\\tUSB001 ;\\r\\n\\tUSB002 ;\\r\\n\"\n"
      "answer ok (default)\n"
      "msgbox \"harvo\" none ok \"当前USB打印机的打印端口是：\\r\\n\\tUSB001 ;\\r\\n\\tUSB002 ;\\r\\n\"\n"
      "answer ok (default)\n" +
          std::string(kCancelled));
  // On Windows 7 the name is traced at each click, and never its later form.
  EXPECT_EQ(Trace().find("Windows 7"), 0u);
  // Searching from position 1 skips the entry of the first click, so a hit proves that the second
  // click traced the name too.
  EXPECT_NE(Trace().find("Windows 7", 1), std::string::npos);
  // The comma is what marks the later form, as in "Windows 10,1" above.
  EXPECT_EQ(Trace().find("Windows 7,"), std::string::npos);
}

TEST_F(HarvoWindows, FifthDoubleClickShowsTheHiddenMessage) {
  // One double click short of the message. The dump placed after these four shows that nothing has
  // appeared yet.
  const std::string four = "dblclick 1008\ndblclick 1008\ndblclick 1008\ndblclick 1008\n";
  const std::string message =
      "msgbox \"harvo\" none ok \"tillkit harvo: set up receipt printers, on Linux too\"\nanswer ok (default)\n";
  // Ten double clicks give two messages, so the count starts again after the fifth. The single
  // click at the end must not count.
  EXPECT_EQ(Run(four + "dump 1019\ndblclick 1008\n" + four + "dblclick 1008\nclick 1008\n"),
            std::string(kOpen) + "control 1019 button enabled=1 visible=1 text=\"Install Now\"\n" +
                message + message + kCancelled);
}

// A dump lists the dialog in front: the first shows button 1 of the About box, the second control
// 1026 of window 102 once Enter has closed that box. The times add up to 4999 + 1 = 5000 ms, so
// the second dump proves that the window is still open 1 ms before the end.
TEST_F(HarvoWindows, EndingTheDialog) {
  // Exit, Esc and the close box end the program at once.
  for (const char* end : {"click 1020\n", "key esc\n", "close\n", ""})
    EXPECT_EQ(Run(end), std::string(kOpen) + kCancelled) << end;
  // Enter ends it as accepted: the sheet of the empty printer name, the About box of the main window,
  // the end 5 s after the launch.
  EXPECT_EQ(Run("key enter\nsyscmd 16\ndump\nkey enter\nwait 4999\ndump\nwait 1\n"),
            std::string(kOpen) +
                "end 135 1\n"
                "spawn \"rundll32.exe\" \"printui.dll,PrintUIEntry /p /n \\\"\\\"\" \"\"\n"
                "open 102 \"Harvo\"\n"
                "open 100 \"关于 Harvo\"\n"
                "control 1 button enabled=1 visible=1 text=\"确定\"\n"
                "end 100 1\n"
                "control 1026 static enabled=1 visible=1 text=\"Harvo V8.01\"\n"
                "end 102 2\nexit 0\n");
}

TEST_F(HarvoWindows, WithoutArgumentsTheWindowOpensAndItsCloseBoxEndsTheProgram) {
  // ShellExecuteA starts the program without a session to pass the settings on, so they are put
  // into this process's environment for the program to inherit.
  for (const auto& setting : settings_) ::putenv(const_cast<char*>(setting.c_str()));
  // ShellExecuteA reports success by a value above 32; smaller values are error codes.
  ASSERT_GT(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "open", Harvo().c_str(), nullptr,
                                                          program_dir_.c_str(), SW_SHOWNORMAL)),
            32);
  HWND dialog = nullptr;
  // Polls every 10 ms for up to about 10 s, because the launch returns before the dialog is
  // necessarily there.
  for (int i = 0; i < 1000 && !(dialog = FindWindowA("#32770", "Install Configuration")); ++i)
    ::usleep(10000);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(FindWindowExA(dialog, nullptr, "Button", "Install Now"), nullptr);
  ::SendMessage(dialog, WM_CLOSE, 0, 0);
  // The close takes effect in another process, so its end is awaited for up to about 10 s before
  // it is checked.
  for (int i = 0; i < 1000 && !dlg::windows::OtherProcesses().empty(); ++i) ::usleep(10000);
  EXPECT_TRUE(dlg::windows::OtherProcesses().empty()) << "the program has ended";
}

TEST_F(HarvoWindows, PropertySheetOpensOnItsPortPage) {
  // The sheet has to be really launched here, since the checks below look for its window instead
  // of a spawn line in the transcript.
  Set("TILLKIT_SCRIPT_SPAWN=run");
  struct Case {
    const char* language;
    const char* title;  // of the printer each installation adds
    int tab;
  };
  // The cases build on each other, as each one adds a printer to the same machine. The first takes
  // the plain name, the second the Chinese copy name, and the third "(copy 1)", which is still
  // free. Changing their order changes the titles. Tabs count from 0, so 2 is the third page.
  const Case cases[] = {
      {"0x0409", "LM440-D Properties", 2},
      {"0x0804", "LM440-D (\xB8\xB1\xB1\xBE 1) \xCA\xF4\xD0\xD4", 2},  // (副本 1) 属性
      {"0x0404", "LM440-D (copy 1) Properties", 0}};                   // no tab is chosen
  for (const Case& c : cases) {
    Set(std::string("TILLKIT_UILANG=") + c.language);
    // 100 + 4900 ms reaches the 5 s after which harvo ends.
    const std::string out = Run("click 1035\nanswer yes\nclick 1019\nwait 100\nwait 4900\n");
    EXPECT_NE(out.find("end 102 2\nexit 0\n"), std::string::npos) << out;
    // The sheet runs on after harvo ended, on the page harvo chose.
    HWND sheet = FindWindowA(nullptr, c.title);
    // ASSERT, because the calls that follow need a real window handle.
    ASSERT_NE(sheet, nullptr) << c.language << "\n" << out;
    HWND tabs = FindWindowExA(sheet, nullptr, "SysTabControl32", nullptr);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(::SendMessage(tabs, TCM_GETCURSEL, 0, 0), c.tab) << c.language;
    ::SendMessage(sheet, WM_CLOSE, 0, 0);
    // Waits up to about 5 s for the sheet's process to take its window down.
    for (int i = 0; i < 500 && FindWindowA(nullptr, c.title); ++i) ::usleep(10000);
    EXPECT_EQ(FindWindowA(nullptr, c.title), nullptr) << "the sheet ends when it is closed";
  }
}

}  // namespace
