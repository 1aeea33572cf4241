// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/usb_port_discovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harvo/usb/usb_test_machine.h"

namespace {

using harvo::testing::UsbTestMachine;

TEST(IsKnownUsbVendor, ComparesTheVendorPartWithoutRegardToCase) {
  struct Case {
    const char* path;
    bool known;
  } cases[] = {
      {"\\\\?\\usb#vid_0416&pid_5011#sn#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", true},
      {"\\\\?\\USB#VID_0416&PID_5011#SN#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", true},
      {"\\\\?\\usb#vid_1fc9&pid_2016#sn#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
       true},                         // listed as vid_1FC9
      {"\\\\?\\usb#vid_067b", true},  // exactly 16 characters
      {"\\\\?\\usb#vid_04b8&pid_0202#sn#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", false},
      {"\\\\?\\usb#vid_041", false},  // shorter than 16 characters
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsKnownUsbVendor(c.path), c.known) << c.path;
  EXPECT_FALSE(IsKnownUsbVendor(nullptr));
}

class FindUsbPrinterPortTest : public ::testing::Test {
 protected:
  void SetUp() override { SkipLinkedCheck = false; }
  // Runs the search on a fresh "USB00X": the port text, or "USB00X" when nothing was found.
  std::string Find(bool expect_found = true) {
    char port[kUsbPortTextSize];
    std::memcpy(port, kUnknownUsbPort, sizeof port);
    EXPECT_EQ(FindUsbPrinterPort(port), expect_found);
    return port;
  }
  UsbTestMachine machine_;
};

TEST_F(FindUsbPrinterPortTest, NoPrinterLeavesThePortTextAlone) {
  EXPECT_EQ(Find(false), "USB00X");
  machine_.usb().Add(
      {.port = "1-1", .vendor = "04b8", .product = "0202", .serial = "EPS", .lp = 0});
  EXPECT_EQ(Find(false), "USB00X");  // an unknown vendor whatever its keys say
}

TEST_F(FindUsbPrinterPortTest, TheFirstPrinterInEnumerationOrderWins) {
  machine_.GivePortNumbers({{"SECOND", 3}, {"FIRST", 7}});
  // Probed the other way round: lp0 is the printer further down the bus.
  machine_.usb().Add({.port = "1-4", .serial = "SECOND", .lp = 0});
  machine_.usb().Add({.port = "1-2", .serial = "FIRST", .lp = 1});
  machine_.usb().Add({.port = "1-1", .vendor = "04b8", .serial = "OTHER", .lp = 2});
  EXPECT_EQ(Find(), "USB007");
  machine_.usb().Remove("1-2");
  EXPECT_EQ(Find(), "USB003");
}

TEST_F(FindUsbPrinterPortTest, PortsOneAndTen) {
  machine_.GivePortNumbers({{"ONE", 1}, {"TEN", 10}});
  machine_.usb().Add({.port = "1-1", .serial = "TEN", .lp = 0});
  EXPECT_EQ(Find(), "USB010");  // a port of its own, not "USB00:"
  machine_.usb().Add({.port = "1-2", .serial = "ONE", .lp = 1});
  machine_.usb().Remove("1-1");
  EXPECT_EQ(Find(), "USB001");
  EXPECT_NE(machine_.Traces().find("USB001"), std::string::npos);
}

TEST_F(FindUsbPrinterPortTest, AnOfflinePrinterIsPassedOverUnlessTheLinkedCheckIsSkipped) {
  machine_.GivePortNumbers({{"OFF", 1}, {"ON", 2}});
  machine_.usb().Add(
      {.port = "1-1", .serial = "OFF", .lp = 0, .device_node = false});  // not linked
  machine_.usb().Add({.port = "1-2", .serial = "ON", .lp = 1});
  EXPECT_EQ(Find(), "USB002");
  EXPECT_NE(machine_.Traces().find("USB000print is off-line"), std::string::npos);
  SkipLinkedCheck = true;
  EXPECT_EQ(Find(), "USB001");
}

TEST_F(FindUsbPrinterPortTest, APrinterWithoutPortNumberIsPassedOver) {
  // Every number is held by printers met before but the second attached one's: the first attached
  // printer, met for the first time, gets none.
  std::vector<std::pair<std::string, int>> numbers;
  for (int n = 1; n <= 999; ++n)
    numbers.emplace_back(n == 5 ? "KNOWN" : "P" + std::to_string(n), n);
  machine_.GivePortNumbers(numbers);
  machine_.usb().Add({.port = "1-1", .serial = "NEW", .lp = 0});
  machine_.usb().Add({.port = "1-2", .serial = "KNOWN", .lp = 1});
  EXPECT_EQ(Find(), "USB005");
  // 读取键失败 (reading the key failed), then the search's own trace.
  const std::string read_failed = "\xB6\xC1\xC8\xA1\xBC\xFC\xCA\xA7\xB0\xDC";
  EXPECT_NE(machine_.Traces().find(read_failed + "read regkey failed"), std::string::npos);
}

}  // namespace
