// SPDX-License-Identifier: Apache-2.0
// The windows of the kit's processes as others see them: what a process publishes while its windows
// are open, and finding the windows another process published (a child process of the test stands in
// for it), with the files of ended processes ignored.
#include "platform/dialog/window_directory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "platform/dialog/script_host.h"
#include "platform/shell/process_start.h"
#include "platform/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

constexpr const char* kResources = R"(
DIALOG 300 100 60 caption sysmenu
  CAPTION "Shown"
  TAB 12320 "" 5 5 90 40 ITEMS "One" "Two" "Three"
  LTEXT 40 "a\tb\\c" 5 48 60 8
END
)";

std::string OwnFile() {
  return dlg::windows::DirectoryPath() + "/" + std::to_string(::getpid()) + "-" +
         std::to_string(tillkit::ProcessStartTime(::getpid())) + ".txt";
}

// A host whose user looks at the published file while the dialog is open, and while a box is open.
class LookingHost : public dlg::Host {
 public:
  void RunModal(CDialog& dialog) override {
    seen_with_dialog = ReadFile(OwnFile());
    dialog.MessageBox("Sure?", "Question", MB_YESNO);
    dialog.EndDialog(IDOK);
  }
  int MessageBox(CWnd*, const std::string&, const std::string&, UINT) override {
    seen_with_box = ReadFile(OwnFile());
    return IDYES;
  }
  std::optional<std::string> OpenFile(CWnd*, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::string seen_with_dialog, seen_with_box;
};

TEST(WindowDirectory, OpenWindowsArePublishedWhileTheyAreOpen) {
  tillkit::testing::TempPrefix prefix;
  dlg::SetProgramResources(dlg::ResourceSet::Parse(kResources));
  LookingHost host;
  dlg::SetHost(&host);
  CDialog dialog(300);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  dlg::SetHost(nullptr);
  EXPECT_EQ(host.seen_with_dialog,
            "tillkit windows 1\n"
            "window\t1\t#32770\tShown\n"
            "child\t2\t12320\tSysTabControl32\t\n"
            "child\t3\t40\tStatic\ta\\tb\\\\c\n");
  // The box is above the dialog.
  EXPECT_EQ(host.seen_with_box.substr(0, 70),
            "tillkit windows 1\nwindow\t4\t#32770\tQuestion\nchild\t5\t65535\tStatic\tSure?\n");
  EXPECT_FALSE(fs::exists(OwnFile()));
}

constexpr const char* kTickingResources = R"(
DIALOG 310 100 60 caption sysmenu
  CAPTION "Ticking"
  LTEXT 40 "0" 5 5 60 8
  PUSHBUTTON 41 "Look" 5 20 40 14
END
)";

// Counts its timer's ticks in its text; each tick, and its button, read what the process has published.
class Ticking : public CDialog {
 public:
  Ticking() : CDialog(310) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetTimer(1, 1000);
    return TRUE;
  }
  void OnTimer(UINT_PTR) override {
    seen_by_ticks.insert(ReadFile(OwnFile()));
    SetDlgItemText(40, std::to_string(++ticks).c_str());
  }
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    if (LOWORD(w) == 41) seen_after = ReadFile(OwnFile());
    return CDialog::OnCommand(w, l);
  }
  int ticks = 0;
  std::set<std::string> seen_by_ticks;
  std::string seen_after;
};

TEST(WindowDirectory, AScriptsWaitPublishesWhatItsTimerChangedOnceAtItsEnd) {
  tillkit::testing::TempPrefix prefix;
  dlg::SetProgramResources(dlg::ResourceSet::Parse(kTickingResources));
  const std::string script = prefix.dir() + "/ticks.script";
  WriteFile(script, "wait 3600000\nclick 41\nclose\n");  // an hour: 3,600 ticks

  Ticking dialog;
  std::ostringstream out, err;
  dlg::RunScript([&] { return static_cast<int>(dialog.DoModal()); }, script, out, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(dialog.ticks, 3600);
  // Through the wait the file stayed as published when the dialog was shown (it was not rewritten
  // at each tick); the next command sees the last tick.
  ASSERT_EQ(dialog.seen_by_ticks.size(), 1u);
  EXPECT_NE(dialog.seen_by_ticks.begin()->find("\tStatic\t0\n"), std::string::npos)
      << *dialog.seen_by_ticks.begin();
  EXPECT_NE(dialog.seen_after.find("\tStatic\t3600\n"), std::string::npos) << dialog.seen_after;
}

class OtherProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sleep", "sleep", "30", nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 100 && tillkit::ProcessStartTime(pid_) == 0; ++i) ::usleep(10000);
  }
  void TearDown() override { End(); }
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Publishes windows as process pid would.
  void Publish(pid_t pid, unsigned long long start, const std::string& lines) {
    WriteFile(dlg::windows::DirectoryPath() + "/" + std::to_string(pid) + "-" +
                  std::to_string(start) + ".txt",
              "tillkit windows 1\n" + lines);
  }
  tillkit::testing::TempPrefix prefix_;
  pid_t pid_ = -1;
};

TEST_F(OtherProcess, ItsWindowsAreFoundAndThoseOfEndedProcessesIgnored) {
  // An ended process left its file: same title, never found, and its file goes.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  const unsigned long long ended_start = tillkit::ProcessStartTime(ended) + 1;
  ::waitpid(ended, nullptr, 0);
  Publish(ended, ended_start, "window\t1\t#32770\tKT-21 Properties\n");
  Publish(
      pid_, tillkit::ProcessStartTime(pid_),
      "window\t7\t#32770\tKT-21 Properties\nchild\t8\t12320\tSysTabControl32\t\nchild\t9\t1\tButton\tOK\n");

  HWND sheet = FindWindowA(nullptr, "KT-21 Properties");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(FindWindowA("#32770", "KT-21 Properties"), sheet);   // the same window, the same handle
  EXPECT_EQ(FindWindowA(nullptr, "kt-21 properties"), nullptr);  // titles match exactly
  EXPECT_EQ(FindWindowA("Button", "KT-21 Properties"), nullptr);
  HWND tabs =
      FindWindowExA(sheet, nullptr, "systabcontrol32", nullptr);  // classes without regard to case
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(FindWindowExA(sheet, tabs, "SysTabControl32", nullptr), nullptr);
  EXPECT_NE(FindWindowExA(sheet, tabs, nullptr, "OK"), nullptr);
  EXPECT_FALSE(fs::exists(dlg::windows::DirectoryPath() + "/" + std::to_string(ended) + "-" +
                          std::to_string(ended_start) + ".txt"));
  // No one listens for it: a message gets no answer.
  EXPECT_EQ(::SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);

  End();
  EXPECT_EQ(FindWindowA(nullptr, "KT-21 Properties"), nullptr);
}

}  // namespace
