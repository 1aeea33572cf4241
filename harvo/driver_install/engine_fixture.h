// SPDX-License-Identifier: Apache-2.0
// A machine for tests of the installation engine: a temporary prefix, a program folder holding copies
// of the driver folders as the current directory, a fixed system (Windows 10 on x64, English), a trace
// file, and a dialog host that records the message boxes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/registry.h"
#include "platform/testing/paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_prefix.h"

namespace harvo::testing {

namespace fs = std::filesystem;

// Records each message box and answers with its first button.
class RecordingHost : public dlg::Host {
 public:
  void RunModal(CDialog& dialog) override { dialog.EndDialog(IDCANCEL); }
  int MessageBox(CWnd*, const std::string& text, const std::string& caption, UINT) override {
    boxes.push_back(text);
    captions.push_back(caption);
    return IDOK;
  }
  std::optional<std::string> OpenFile(CWnd*, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> boxes, captions;
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    program_dir_ = prefix_.dir() + "/program";
    fs::create_directories(program_dir_);
    for (const char* folder : {"Windows NT x86", "Windows x64"}) {
      fs::copy(tillkit::testing::SourceDir() + "/drivers/" + folder, program_dir_ + "/" + folder,
               fs::copy_options::recursive);
    }
    fs::current_path(program_dir_);
    trace_file_ = prefix_.dir() + "/trace.txt";
    Set("TILLKIT_WINVER", "10.0");
    Set("TILLKIT_ARCH", "9");
    Set("TILLKIT_UILANG", "0x0409");
    Set("TILLKIT_DEBUG", trace_file_.c_str());
    dlg::SetHost(&host_);
  }
  void TearDown() override {
    dlg::SetHost(nullptr);
    fs::current_path(old_dir_);
    tillkit::registry::ForgetAllHives();
  }
  void Set(const char* name, const char* value) {
    env_.push_back(std::make_unique<tillkit::testing::ScopedEnv>(name, value));
  }
  std::string Trace() const {
    return fs::exists(trace_file_) ? tillkit::testing::ReadFile(trace_file_) : "";
  }
  std::string DriverDirectory(const std::string& directory) const {
    return fs::weakly_canonical(prefix_.dir() + "/spool/drivers/" + directory).string();
  }
  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  tillkit::testing::TempPrefix prefix_;
  std::vector<std::unique_ptr<tillkit::testing::ScopedEnv>> env_;
  RecordingHost host_;
  CWinApp app_{"harvo"};
  std::string program_dir_, trace_file_;
  fs::path old_dir_;
};

}  // namespace harvo::testing
