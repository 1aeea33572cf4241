// SPDX-License-Identifier: Apache-2.0
// Port names to device paths: entries of the prefix's dosdevices first, then the default mapping
// under TILLKIT_DEVROOT.
#include "platform/dos_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/temp_prefix.h"

namespace {

// Checks port lookups against entries and device nodes made under a temporary prefix. SetUp points
// TILLKIT_DEVROOT into that folder before a test body runs, and TearDown unsets it again.
class DosDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = prefix_.dir() + "/dev";
    std::filesystem::create_directories(dev_ + "/usb");
    std::filesystem::create_directories(tillkit::DosDevicesDir());
    ::setenv("TILLKIT_DEVROOT", dev_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TILLKIT_DEVROOT"); }
  tillkit::testing::TempPrefix prefix_;
  std::string dev_;
};

TEST_F(DosDevices, EntriesComeFirstThenTheDefaultMapping) {
  const std::string entries = tillkit::DosDevicesDir();
  // The link's target need not exist: the lookup returns the entry's own path and does not follow
  // it.
  std::filesystem::create_symlink("/dev/ttyUSB0", entries + "/com5");
  tillkit::testing::WriteFile(entries + "/LPT2", "");  // an entry named in capitals
  // With this file LPT1 takes the usb path; LPT3 has neither an entry nor usb/lp2, so it ends at
  // lp2.
  tillkit::testing::WriteFile(dev_ + "/usb/lp0", "");
  const struct {
    const char* port;
    std::string path;
  } cases[] = {
      {"COM5", entries + "/com5"}, {"com5:", entries + "/com5"}, {"LPT2", entries + "/LPT2"},
      {"COM1", dev_ + "/ttyS0"},   {"COM16", dev_ + "/ttyS15"},  {"LPT1", dev_ + "/usb/lp0"},
      {"LPT3", dev_ + "/lp2"},
  };
  for (const auto& c : cases) EXPECT_EQ(tillkit::DosDevicePath(c.port), c.path) << c.port;
}

TEST_F(DosDevices, NamesThatAreNoPortsOpenNothing) {
  // COM257 and LPT10 lie one past their ranges; COM1/../x fails on the length of what follows COM.
  for (const char* name :
       {"", "COM", "COM0", "COM01", "COM257", "LPT10", "CON", "COM1/../x", "NUL", "IP_1.2.3.4"}) {
    EXPECT_EQ(tillkit::DosDevicePath(name), std::nullopt) << name;
  }
}

}  // namespace
