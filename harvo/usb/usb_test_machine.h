// SPDX-License-Identifier: Apache-2.0
// The machine of the USB tests: a temporary prefix with a trace file, and a fake sysfs tree and device
// folder with the printers a test attaches (their device nodes are FIFOs).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/fake_usb_system.h"
#include "platform/testing/temp_prefix.h"

namespace harvo::testing {

class UsbTestMachine {
 public:
  UsbTestMachine() { ::setenv("TILLKIT_DEBUG", trace_path().c_str(), 1); }
  ~UsbTestMachine() { ::unsetenv("TILLKIT_DEBUG"); }

  tillkit::testing::FakeUsbSystem& usb() { return usb_; }
  std::string trace_path() const { return prefix_.dir() + "/debug.log"; }
  // The trace lines written so far (OutputDebugStringA appends them as they are).
  std::string Traces() const { return tillkit::testing::ReadFile(trace_path()); }
  const tillkit::testing::TempPrefix& prefix() const { return prefix_; }

  // Port numbers that printers met before hold: (serial of a 0416:5011 printer, number). Written as the
  // registry file before anything reads the registry.
  void GivePortNumbers(const std::vector<std::pair<std::string, int>>& numbers) {
    std::string hive = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\tillkit\\UsbPrinterPorts]\n";
    for (const auto& [serial, number] : numbers) {
      char value[32];
      std::snprintf(value, sizeof value, "dword:%08x", number);
      hive += "\"USB\\\\VID_0416&PID_5011\\\\" + serial + "\"=" + value + "\n";
    }
    tillkit::testing::WriteFile(prefix_.hive_path(), hive);
  }

 private:
  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::FakeUsbSystem usb_;
};

}  // namespace harvo::testing
