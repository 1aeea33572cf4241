// SPDX-License-Identifier: Apache-2.0
// A fresh OPOS store for a test: a temporary prefix, an empty device list, a chosen layout.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "nerolf/opos/device_list.h"
#include "nerolf/opos/registry_key.h"
#include "platform/registry.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/regedit_format.h"
#include "platform/testing/temp_prefix.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceList.Clear();
    g_bWow64 = false;
  }
  void TearDown() override { DeviceList.Clear(); }

  // Start-up as the program makes it, with TILLKIT_WOW64 set to wow64.
  void StartUp(const char* wow64 = "0") {
    ::setenv("TILLKIT_WOW64", wow64, 1);
    LoadOposStore();
    ::unsetenv("TILLKIT_WOW64");
  }

  // The hive file's bytes.
  std::string HiveText() const { return tillkit::testing::ReadFile(prefix_.hive_path()); }
  // The hive as a fresh reader sees it, every key once with its values in order.
  std::string HiveContent() const {
    tillkit::registry::HiveFile file(prefix_.hive_path(), "HKEY_LOCAL_MACHINE");
    file.Refresh();
    return tillkit::registry::SerializeHive(file.hive(), "HKEY_LOCAL_MACHINE");
  }

  // Writes a value straight into the store, as another tool would.
  void Put(const std::string& path, const std::string& name, const std::string& text) {
    CRegistry key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open("SOFTWARE"));
    ASSERT_TRUE(key.CreateKey(path.substr(9)));  // below "SOFTWARE\"
    ASSERT_TRUE(key.WriteString(name, text));
  }

  std::string ReadText(const std::string& path, const std::string& name) {
    CRegistry key(HKEY_LOCAL_MACHINE);
    std::string out = "<unreadable>";
    if (key.Open(path)) key.ReadString(name, out);
    return out;
  }

  tillkit::testing::TempPrefix prefix_;
};

// Lets the hive file grow by at most `bytes` more: later writes fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};
