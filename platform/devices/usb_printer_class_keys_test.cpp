// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/usb_printer_class_keys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/usb_port_numbers.h"
#include "platform/registry.h"
#include "platform/testing/fake_usb_system.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::FakeUsbSystem;
using tillkit::testing::TempPrefix;

// Reads the class key through the ordinary registry calls while printers come and go in a fake USB
// tree with a temporary prefix. PortNumber and ReadDword fetch single values, and InterfaceKeys
// lists the keys. Reading a port number can give one, so the order of the reads in a test decides
// which printer gets which number.
const std::string kClassKey(tillkit::devices::kUsbPrintClassKey);

// The serial is used as given: listings are compared with the lower-case form, while a key may be
// opened in either case.
std::string KeyOf(const std::string& serial, const char* ids = "vid_0416&pid_5011") {
  return std::string("##?#usb#") + ids + "#" + serial + "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
}

// A DWORD value of the interface's key, read as a program reads it; nothing when it cannot be read.
std::optional<DWORD> ReadDword(const std::string& interface_key, const char* subkey,
                               const char* value) {
  HKEY key = nullptr;
  const std::string path = kClassKey + "\\" + interface_key + "\\#\\" + subkey;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  // Larger than a DWORD needs, as a program with one general buffer would pass it; only the first
  // four bytes are used.
  BYTE data[261] = {};
  DWORD size = sizeof data;
  const LONG status = RegQueryValueExA(key, value, nullptr, nullptr, data, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  DWORD number = 0;
  std::memcpy(&number, data, 4);
  return number;
}

// For an attached printer without a number this read also assigns one, so calling it is a step of
// the test and not just a check.
std::optional<DWORD> PortNumber(const std::string& interface_key) {
  return ReadDword(interface_key, "Device Parameters", "Port Number");
}

std::vector<std::string> InterfaceKeys() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  char name[256];
  // Any failure ends the list, including a name too long for the buffer, so a missing name shows
  // up in the comparison.
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    names.push_back(name);
  RegCloseKey(key);
  return names;
}

std::string Hex(int n) {
  char text[16];
  // A dword in the hive text has eight hex digits: 10 is written 0000000a.
  std::snprintf(text, sizeof text, "%08x", n);
  return text;
}

class UsbPrinterClassKeys : public ::testing::Test {
 protected:
  TempPrefix prefix_;
  FakeUsbSystem usb_;
};

TEST_F(UsbPrinterClassKeys, InterfaceKeysWithTheirValues) {
  usb_.Add({.port = "1-1", .serial = "A1", .lp = 0});
  // The serial was added as "A1", but the key name carries it in lower case.
  EXPECT_EQ(InterfaceKeys(), std::vector<std::string>{KeyOf("a1")});
  HKEY key = nullptr;
  // Opened with the upper-case serial to show that key names match without regard to case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kClassKey + "\\" + KeyOf("A1") + "\\#").c_str(), 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char link[300];
  DWORD size = sizeof link;
  EXPECT_EQ(RegQueryValueExA(key, "SymbolicLink", nullptr, nullptr, reinterpret_cast<LPBYTE>(link),
                             &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(link, "\\\\?\\usb#vid_0416&pid_5011#a1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  RegCloseKey(key);
  EXPECT_EQ(ReadDword(KeyOf("a1"), "Control", "Linked"), 1u);
  EXPECT_EQ(PortNumber(KeyOf("a1")), 1u);
  // A printer that is not attached has no keys until it holds a port number.
  EXPECT_EQ(ReadDword(KeyOf("zz"), "Control", "Linked"), std::nullopt);
}

TEST_F(UsbPrinterClassKeys, LinkedWhileTheDeviceNodeExists) {
  usb_.Add({.port = "1-1", .serial = "A1", .lp = 0});
  // Attached, but without a device node: the key exists and "Linked" must still be 0.
  usb_.Add({.port = "1-2", .serial = "B2", .lp = 1, .device_node = false});
  EXPECT_EQ(ReadDword(KeyOf("a1"), "Control", "Linked"), 1u);
  EXPECT_EQ(ReadDword(KeyOf("b2"), "Control", "Linked"), 0u);
  ::unlink(usb_.DeviceNode(0).c_str());
  EXPECT_EQ(ReadDword(KeyOf("a1"), "Control", "Linked"), 0u);
}

TEST_F(UsbPrinterClassKeys, EachPrinterKeepsItsNumberWhateverTheProbeOrder) {
  usb_.Add({.port = "1-2", .serial = "FIRST", .lp = 0});
  // Read while FIRST is the only printer, which is what gives it number 1. Moving this below the
  // next Add would still pass only as long as FIRST is asked first.
  EXPECT_EQ(PortNumber(KeyOf("first")), 1u);
  usb_.Add({.port = "1-1", .serial = "SECOND", .lp = 1});
  EXPECT_EQ(PortNumber(KeyOf("second")), 2u);
  // Both unplugged and plugged in again the other way round: each keeps its number.
  usb_.Remove("1-1");
  usb_.Remove("1-2");
  // Places and lp numbers both change: SECOND now has lp 0 and FIRST lp 1, so only the serials
  // still tie them to their numbers.
  usb_.Add({.port = "1-3", .serial = "SECOND", .lp = 0});
  usb_.Add({.port = "1-4", .serial = "FIRST", .lp = 1});
  EXPECT_EQ(PortNumber(KeyOf("second")), 2u);
  EXPECT_EQ(PortNumber(KeyOf("first")), 1u);
  // Port 1 belongs to FIRST and follows it to lp 1; a lookup by lp order would give the node of lp
  // 0.
  EXPECT_EQ(tillkit::devices::DeviceNodeOfUsbPort(1), usb_.DeviceNode(1));
  EXPECT_EQ(tillkit::devices::DeviceNodeOfUsbPort(2), usb_.DeviceNode(0));
  EXPECT_EQ(tillkit::devices::DeviceNodeOfUsbPort(3), std::nullopt);
  // A printer that is away keeps its key, not linked, and its number is not given to another.
  usb_.Remove("1-4");
  // SECOND is attached and also holds a number, yet appears once; FIRST is listed from its stored
  // number alone.
  EXPECT_EQ(InterfaceKeys(), (std::vector<std::string>{KeyOf("first"), KeyOf("second")}));
  EXPECT_EQ(ReadDword(KeyOf("first"), "Control", "Linked"), 0u);
  EXPECT_EQ(PortNumber(KeyOf("first")), 1u);
  // THIRD takes over the lp number FIRST had, but 1 and 2 are both held, so it gets 3.
  usb_.Add({.port = "1-5", .serial = "THIRD", .lp = 1});
  EXPECT_EQ(PortNumber(KeyOf("third")), 3u);
}

TEST_F(UsbPrinterClassKeys, LowestFreeNumberAndNoneWhenAllAreTaken) {
  // Printers met before hold 1, 10 and 3 to 999.
  std::string hive =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\tillkit\\UsbPrinterPorts]\n"
      "\"USB\\\\VID_0416&PID_5011\\\\OLD\"=dword:00000001\n"
      "\"USB\\\\VID_0416&PID_5011\\\\TEN\"=dword:0000000a\n";
  for (int n = 3; n <= 999; ++n) {
    // 10 is left to the entry TEN above, so that 2 is the only number nobody holds.
    if (n != 10)
      hive += "\"USB\\\\VID_0416&PID_5011\\\\P" + std::to_string(n) + "\"=dword:" + Hex(n) + "\n";
  }
  // The hive must be in place before the first registry read of the test.
  tillkit::testing::WriteFile(prefix_.hive_path(), hive);
  usb_.Add({.port = "1-1", .serial = "TEN", .lp = 0});
  usb_.Add({.port = "1-2", .serial = "NEW", .lp = 1});
  usb_.Add({.port = "1-3", .serial = "LATE", .lp = 2});
  // TEN is attached now and keeps its stored 10, although 2 is free and lower.
  EXPECT_EQ(PortNumber(KeyOf("ten")), 10u);
  // NEW must be read before LATE, since whichever comes first takes the last free number.
  EXPECT_EQ(PortNumber(KeyOf("new")), 2u);
  // The printer met last finds every number taken: no "Port Number", the rest of its keys as usual.
  EXPECT_EQ(PortNumber(KeyOf("late")), std::nullopt);
  EXPECT_EQ(ReadDword(KeyOf("late"), "Control", "Linked"), 1u);
}

TEST_F(UsbPrinterClassKeys, ProcessesMeetingANewPrinterAtOnceGiveItOneNumber) {
  for (int i = 0; i < 4; ++i)
    usb_.Add({.port = "1-" + std::to_string(i + 1), .serial = "S" + std::to_string(i), .lp = i});
  std::vector<pid_t> children;
  for (int c = 0; c < 3; ++c) {
    const pid_t pid = ::fork();
    // The start is shifted by c: process 1 asks for s1, s2, s3, s0. The child leaves through
    // _exit, so it does not run the fixture's cleanup on files the parent still uses.
    if (pid == 0) {
      // Each process numbers the printers in another order.
      for (int k = 0; k < 4; ++k) PortNumber(KeyOf("s" + std::to_string((k + c) % 4)));
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // All children must have ended before the parent reads, or it could number printers itself and
  // hide a failure.
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  // Drops what this process holds of the hives, so that the reads below see what the children
  // wrote.
  tillkit::registry::ForgetAllHives();
  std::vector<DWORD> numbers;
  for (int i = 0; i < 4; ++i)
    numbers.push_back(PortNumber(KeyOf("s" + std::to_string(i))).value_or(0));
  // Which printer got which number depends on the race, so only the set is compared. A repeated
  // number, or a 0 for a missing one, breaks the match.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<DWORD>{1, 2, 3, 4}));
}

TEST(UsbPortNames, ParsesTheSpoolerPortNames) {
  using tillkit::devices::ParseUsbPortName;
  EXPECT_EQ(ParseUsbPortName("USB001"), 1u);
  EXPECT_EQ(ParseUsbPortName("usb010"), 10u);
  EXPECT_EQ(ParseUsbPortName("USB999"), 999u);
  // Covers number 0, a non-digit in the last place, too few and too many digits, and other port
  // kinds. "COM001" has the right length and digits, so only its prefix rules it out.
  for (const char* bad : {"USB000", "USB00X", "USB00:", "USB1", "USB0001", "LPT1:", "COM001"}) {
    EXPECT_EQ(ParseUsbPortName(bad), std::nullopt) << bad;
  }
}

}  // namespace
