// SPDX-License-Identifier: Apache-2.0
// The install dialog run in this process under the script host, for what no user of the shipped
// dialog can reach: no model button checked, and the virtual serial port driver branch behind the
// hidden install-type buttons. Devices are plugged in and installer windows come and go between the
// script's lines (step_script.h).
#include "harvo/install_ui/confing_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <istream>
#include <memory>
#include <sstream>

#include "harvo/resources/harvo_resources.h"
#include "harvo/testing/harvo_machine.h"
#include "platform/dialog/script_host.h"
#include "platform/dialog/text.h"
#include "platform/shell/process_start.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/step_script.h"

namespace {

namespace fs = std::filesystem;
using Step = tillkit::testing::StepScript::Step;

// The dialog with its install-type choice shown, as it must be for the virtual serial port branch.
class WithInstallTypeChoice : public ConfingDialog {
 protected:
  BOOL OnInitDialog() override {
    ConfingDialog::OnInitDialog();
    for (int id : {1023, 1009, 1010}) GetDlgItem(id)->ShowWindow(SW_SHOW);
    return TRUE;
  }
};

// The dialog starting with no model button checked.
class WithoutModelChoice : public ConfingDialog {
 public:
  WithoutModelChoice() { m_nModelChoice = -1; }
};

// An installer window as another process shows it: a process of the test publishes "Velquin V2.1",
// with or without its "DPInst" page, until it is ended.
class InstallerWindow {
 public:
  explicit InstallerWindow(bool with_page) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    unsigned long long start = 0;
    for (int i = 0; i < 200 && (start = tillkit::ProcessStartTime(pid_)) == 0; ++i) ::usleep(10000);
    tillkit::testing::WriteFile(
        dlg::windows::DirectoryPath() + "/" + std::to_string(pid_) + "-" + std::to_string(start) +
            ".txt",
        std::string("tillkit windows 1\nwindow\t1\t#32770\tVelquin V2.1\n") +
            (with_page ? "child\t2\t301\t#32770\tDPInst\n" : "child\t2\t1\tButton\tNext\n"));
  }
  ~InstallerWindow() { End(); }
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class InstallDialog : public harvo::testing::HarvoMachine {
 protected:
  void SetUp() override {
    HarvoMachine::SetUp();
    for (const auto& setting : settings_) {
      const auto eq = setting.find('=');
      Env(setting.substr(0, eq), setting.substr(eq + 1));
    }
    old_dir_ = fs::current_path();
    fs::current_path(program_dir_);
    UseHarvoResources();
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    HarvoMachine::TearDown();
  }
  void Env(const std::string& name, const std::string& value) {
    env_.push_back(std::make_unique<tillkit::testing::ScopedEnv>(name.c_str(), value.c_str()));
  }
  // Runs the dialog under the script host; the transcript.
  std::string Run(ConfingDialog& dialog, std::vector<Step> steps) {
    tillkit::testing::StepScript script(std::move(steps));
    std::istream in(&script);
    std::ostringstream out;
    dlg::ScriptHost host(in, out, "steps");
    dlg::SetHost(&host);
    dlg::SetNow(0);
    dialog.DoModal();
    host.Finish();
    dlg::SetHost(nullptr);
    return out.str();
  }
  std::string Folder() const { return fs::current_path().string(); }
  // The transcript after the line of the (first) installer start.
  static std::string AfterSpawn(const std::string& out) {
    return out.substr(out.find('\n', out.find("spawn ")) + 1);
  }

  CWinApp app_{"harvo"};
  std::vector<std::unique_ptr<tillkit::testing::ScopedEnv>> env_;
  fs::path old_dir_;
};

constexpr const char* kOpen = "open 135 \"Install Configuration\"\n";

TEST_F(InstallDialog, InstallWithoutAModelAsksForOne) {
  WithoutModelChoice dialog;
  EXPECT_EQ(
      Run(dialog, {"dump 1014", "click 1019", "dump 1019", "dump 1013"}),
      std::string(kOpen) +
          "control 1014 radio enabled=1 visible=1 checked=0 text=\"LM440-D\"\n"
          "msgbox \"harvo\" none ok \"Please select a printer series !\"\nanswer ok (default)\n"
          "control 1019 button enabled=1 visible=1 text=\"Install Now\"\n"
          "control 1013 radio enabled=1 visible=1 checked=0 text=\"LM220-D\"\n"
          "end 135 2\n");
}

TEST_F(InstallDialog, InstallTypeButtonsSwitchTheModelChoiceOffAndOn) {
  WithInstallTypeChoice dialog;
  EXPECT_EQ(Run(dialog, {"click 1009", "dump 1014", "dump 1018", "dump 1019", "click 1010",
                         "dump 1014", "dump 1018"}),
            std::string(kOpen) +
                "control 1014 radio enabled=0 visible=1 checked=1 text=\"LM440-D\"\n"
                "control 1018 checkbox enabled=0 visible=1 checked=0 text=\"Set Default Printer\"\n"
                "control 1019 button enabled=1 visible=1 text=\"Install Now\"\n"
                "control 1014 radio enabled=1 visible=1 checked=1 text=\"LM440-D\"\n"
                "control 1018 checkbox enabled=1 visible=1 checked=0 text=\"Set Default Printer\"\n"
                "end 135 2\n");
}

TEST_F(InstallDialog, DriverInstallerOfTheArchitectureAndTheButtonsBackAfterFiveSeconds) {
  serial_.AddUart(0);
  struct Case {
    const char* arch;
    std::string program, folder;
  };
  const Case cases[] = {{"9", "\\Windows x64\\DPInst64.exe", "\\Windows x64\\"},
                        {"0", "\\Windows NT x86\\DPInst32.exe", "\\Windows NT X86\\"},
                        {"6", "\\Windows NT x86\\DPInst32.exe", "\\Windows NT X86\\"},
                        {"12", "\\Windows NT x86\\DPInst32.exe", "\\Windows NT X86\\"},
                        {"65535", "\\Windows NT x86\\DPInst32.exe", "\\Windows NT X86\\"}};
  for (const Case& c : cases) {
    Env("TILLKIT_ARCH", c.arch);
    WithInstallTypeChoice dialog;
    EXPECT_EQ(Run(dialog, {"click 1009", "click 1019", "dump 1019", "dump 1020", "dump 1027",
                           "wait 4999", "dump 1019", "wait 1", "dump 1019", "dump 1014"}),
              std::string(kOpen) + "spawn " + dlg::Quoted(Folder() + c.program) + " \"\" " +
                  dlg::Quoted(Folder() + c.folder) +
                  "\n"
                  "control 1019 button enabled=0 visible=1 text=\"Install Now\"\n"
                  "control 1020 button enabled=1 visible=1 text=\"Cancel\"\n"
                  "control 1027 button enabled=1 visible=1 text=\"Check USB Port\"\n"
                  "control 1019 button enabled=0 visible=1 text=\"Install Now\"\n"
                  "control 1019 button enabled=1 visible=1 text=\"Install Now\"\n"
                  "control 1014 radio enabled=1 visible=1 checked=1 text=\"LM440-D\"\n"
                  "end 135 2\n")
        << c.arch;
  }
}

TEST_F(InstallDialog, TheInstallerReportsTheNewPortOfTheVirtualSerialPort) {
  // The real installer of the distribution is started and shows its window before the next line.
  Env("TILLKIT_SCRIPT_SPAWN", "run");
  serial_.AddUart(0);
  WithInstallTypeChoice dialog;
  const std::string out =
      Run(dialog, {"click 1009", "click 1019",
                   [&] {
                     // The device comes up while the installer runs, beside another adapter.
                     serial_.AddUsbSerial("1-2", "1cbe", "0002", "VCP1", "ttyACM0");
                     serial_.Name(5, "ttyACM0");
                     serial_.AddUsbSerial("1-3", "0403", "6001", "FT1", "ttyUSB0");
                     serial_.Name(6, "ttyUSB0");
                   },
                   "wait 500"});
  EXPECT_EQ(
      AfterSpawn(out),
      "msgbox \"harvo\" none ok \"The created COM port is:COM5;\"\nanswer ok (default)\nend 135 2\n");
  // The installer stays until it is closed, then ends.
  HWND installer = FindWindowA(nullptr, "Velquin V2.1");
  ASSERT_NE(installer, nullptr);
  EXPECT_NE(FindWindowExA(installer, nullptr, "#32770", "DPInst"), nullptr);
  ::SendMessage(installer, WM_CLOSE, 0, 0);
  for (int i = 0; i < 500 && FindWindowA(nullptr, "Velquin V2.1"); ++i) ::usleep(10000);
  EXPECT_EQ(FindWindowA(nullptr, "Velquin V2.1"), nullptr);
}

TEST_F(InstallDialog, NewPortsAreListedInTheOrderOfTheSerialPortMap) {
  Env("TILLKIT_UILANG", "0x0804");
  serial_.AddUart(0);
  std::unique_ptr<InstallerWindow> installer;
  WithInstallTypeChoice dialog;
  const std::string out =
      Run(dialog, {"click 1009", "click 1019",
                   [&] {
                     // The device at 1-3 has the first ttyACM, the one at 1-2 the second.
                     serial_.AddUsbSerial("1-3", "1cbe", "0002", "B", "ttyACM0");
                     serial_.AddUsbSerial("1-2", "1cbe", "0002", "A", "ttyACM1");
                     serial_.Name(7, "ttyACM0");
                     serial_.Name(4, "ttyACM1");
                     installer = std::make_unique<InstallerWindow>(true);
                   },
                   "wait 500"});
  EXPECT_EQ(
      AfterSpawn(out),
      "msgbox \"harvo\" none ok \"生成的虚拟串口是：COM7;COM4;\"\nanswer ok (default)\nend 135 2\n");
}

TEST_F(InstallDialog, ANewPortOfAnotherDeviceShowsTheHeadingAlone) {
  // The serial port map grows, but by an adapter that is not the virtual serial port device: the
  // message is shown all the same, with nothing after its heading.
  serial_.AddUart(0);
  std::unique_ptr<InstallerWindow> installer;
  WithInstallTypeChoice dialog;
  const std::string out =
      Run(dialog, {"click 1009", "click 1019",
                   [&] {
                     serial_.AddUsbSerial("1-3", "0403", "6001", "FT1", "ttyUSB0");
                     serial_.Name(6, "ttyUSB0");
                     installer = std::make_unique<InstallerWindow>(true);
                   },
                   "wait 500"});
  EXPECT_EQ(
      AfterSpawn(out),
      "msgbox \"harvo\" none ok \"The created COM port is:\"\nanswer ok (default)\nend 135 2\n");
}

TEST_F(InstallDialog,
       InstallerClosedBeforeItsPageStopsTheWatchAndTheNextInstallationWatchesAfresh) {
  serial_.AddUart(0);
  std::unique_ptr<InstallerWindow> installer;
  WithInstallTypeChoice dialog;
  const std::string out =
      Run(dialog, {"click 1009", "click 1019",
                   [&] { installer = std::make_unique<InstallerWindow>(false); },
                   "wait 500",  // seen, without its page
                   [&] { installer.reset(); },
                   "wait 500",  // gone: the watch stops
                   [&] {
                     serial_.AddUsbSerial("1-2", "1cbe", "0002", "VCP1", "ttyACM0");
                     serial_.Name(5, "ttyACM0");
                     installer = std::make_unique<InstallerWindow>(true);
                   },
                   "wait 500", "dump 1019",  // nobody watches: no message
                   [&] { installer.reset(); }, "wait 4000",
                   "click 1019",  // the buttons are back: a second installation
                   "wait 500",    // its installer is not there yet: the watch goes on
                   [&] {
                     serial_.AddUsbSerial("1-3", "1cbe", "0002", "VCP2", "ttyACM1");
                     serial_.Name(8, "ttyACM1");
                     installer = std::make_unique<InstallerWindow>(true);
                   },
                   "wait 500"});
  const std::string spawn =
      out.substr(out.find("spawn"), out.find('\n', out.find("spawn")) - out.find("spawn") + 1);
  EXPECT_EQ(
      out,
      std::string(kOpen) + spawn +
          "control 1019 button enabled=0 visible=1 text=\"Install Now\"\n" + spawn +
          "msgbox \"harvo\" none ok \"The created COM port is:COM8;\"\nanswer ok (default)\nend 135 2\n");
}

TEST_F(InstallDialog, WithoutASerialPortMapNothingIsWatched) {
  std::unique_ptr<InstallerWindow> installer;
  WithInstallTypeChoice dialog;
  const std::string out =
      Run(dialog, {"click 1009", "click 1019",
                   [&] {
                     serial_.AddUsbSerial("1-2", "1cbe", "0002", "VCP1", "ttyACM0");
                     serial_.Name(5, "ttyACM0");
                     installer = std::make_unique<InstallerWindow>(true);
                   },
                   "wait 500"});
  EXPECT_EQ(AfterSpawn(out), "end 135 2\n");
}

}  // namespace
