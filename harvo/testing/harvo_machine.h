// SPDX-License-Identifier: Apache-2.0
// The machine of harvo's window tests: a temporary prefix, a program folder holding copies of the
// distribution's driver folders (with the driver package installers) as the current directory, a
// fake sysfs tree for USB printers and serial ports, a trace file, and a fixed system (Windows 10 on
// x64, English) that a test may change.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialog/window_directory.h"
#include "platform/testing/fake_serial_ports.h"
#include "platform/testing/fake_usb_system.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace harvo::testing {

namespace fs = std::filesystem;

class HarvoMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    program_dir_ = prefix_.dir() + "/program";
    for (const char* folder : {"Windows NT x86", "Windows x64"}) {
      fs::create_directories(program_dir_ + "/" + folder);
      fs::copy(tillkit::testing::DistDir() + "/" + folder, program_dir_ + "/" + folder,
               fs::copy_options::recursive);
    }
    settings_ = {"TILLKIT_WINVER=10.0", "TILLKIT_ARCH=9", "TILLKIT_UILANG=0x0409",
                 "TILLKIT_DEBUG=" + TracePath()};
  }
  // Programs the windows started and left open (property sheets, installers) are ended.
  void TearDown() override {
    for (const auto& process : dlg::windows::OtherProcesses()) ::kill(process.pid, SIGTERM);
  }

  // Replaces (or adds) a setting "NAME=VALUE".
  void Set(const std::string& setting) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(settings_,
                  [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
    settings_.push_back(setting);
  }
  std::string TracePath() const { return prefix_.dir() + "/trace.txt"; }
  std::string Trace() const {
    return fs::exists(TracePath()) ? tillkit::testing::ReadFile(TracePath()) : "";
  }

  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::FakeUsbSystem usb_;
  tillkit::testing::FakeSerialPorts serial_{usb_};
  std::string program_dir_;
  std::vector<std::string> settings_;
};

}  // namespace harvo::testing
