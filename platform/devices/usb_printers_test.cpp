// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/usb_printers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/fake_usb_system.h"

namespace {

using tillkit::devices::ScanUsbPrinters;
using tillkit::devices::UsbPrinter;
using tillkit::testing::FakeUsbSystem;

std::vector<std::string> Paths(const std::vector<UsbPrinter>& printers) {
  std::vector<std::string> paths;
  for (const auto& p : printers) paths.push_back(p.DevicePath());
  return paths;
}

TEST(UsbPrinterScan, NamesEachPrinterByItsIdsAndSerialOrPlace) {
  FakeUsbSystem usb;
  usb.Add({.port = "1-1", .vendor = "0416", .product = "5011", .serial = "KT21A-0042", .lp = 0});
  usb.Add({.port = "1-2", .vendor = "1fc9", .product = "2016", .serial = "", .lp = 1});
  usb.Add({.port = "2-3", .vendor = "067b", .product = "2305", .serial = "bad serial#", .lp = 2});
  usb.Add({.port = "2-4",
           .vendor = "28e9",
           .product = "0289",
           .serial = "X1",
           .lp = 3,
           .interfaces = 2});
  const auto printers = ScanUsbPrinters();
  ASSERT_EQ(printers.size(), 4u);
  EXPECT_EQ(printers[0].InstanceId(), "USB\\VID_0416&PID_5011\\KT21A-0042");
  EXPECT_EQ(printers[0].DevicePath(),
            "\\\\?\\usb#vid_0416&pid_5011#kt21a-0042#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  EXPECT_EQ(printers[0].DeviceNode(), usb.devroot() + "/usb/lp0");
  // No serial, or one that cannot be part of a path: the place on the bus names the printer.
  EXPECT_EQ(printers[1].InstanceId(), "USB\\VID_1FC9&PID_2016\\&1-2");
  EXPECT_EQ(printers[1].DevicePath(),
            "\\\\?\\usb#vid_1fc9&pid_2016#&1-2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  EXPECT_EQ(printers[2].InstanceId(), "USB\\VID_067B&PID_2305\\&2-3");
  // The printer interface of a device with several interfaces.
  EXPECT_EQ(printers[3].InstanceId(), "USB\\VID_28E9&PID_0289&MI_00\\X1");
  EXPECT_EQ(printers[3].lp_name, "lp3");
}

TEST(UsbPrinterScan, StableOrderByPlaceWhateverTheProbeOrder) {
  FakeUsbSystem usb;
  // The kernel probed them in another order: lp numbers do not follow the places.
  usb.Add({.port = "2-1", .serial = "D", .lp = 0});
  usb.Add({.port = "1-1.10", .serial = "C", .lp = 1});
  usb.Add({.port = "1-1.9", .serial = "B", .lp = 2});
  usb.Add({.port = "1-1", .serial = "", .lp = 3, .interfaces = 1});
  std::vector<std::string> places;
  for (const auto& p : ScanUsbPrinters()) places.push_back(p.place);
  // 1-1 is a hub here: it was made one when 1-1.9 was added behind it, then it became a printer.
  EXPECT_EQ(places, (std::vector<std::string>{"1-1", "1-1.9", "1-1.10", "2-1"}));
}

TEST(UsbPrinterScan, OnlyPrinterInterfacesThatUsblpServes) {
  FakeUsbSystem usb;
  usb.Add({.port = "1-1", .serial = "A", .lp = 0});
  usb.Add({.port = "1-2", .serial = "B", .lp = 1, .bound = false});  // no driver: no lp entry
  usb.Add({.port = "1-3", .serial = "C", .lp = 2, .interface_class = 3});
  // Another driver of the usbmisc class (a HID device): not a printer.
  std::filesystem::create_directories(usb.sysfs() + "/class/usbmisc");
  std::filesystem::create_directory_symlink(
      "../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/usbmisc/hiddev0",
      usb.sysfs() + "/class/usbmisc/hiddev0");
  const auto printers = ScanUsbPrinters();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].serial, "A");
}

TEST(UsbPrinterScan, FollowsUnpluggingAndReplugging) {
  FakeUsbSystem usb;
  usb.Add({.port = "1-1", .serial = "A", .lp = 0});
  usb.Add({.port = "1-2", .serial = "B", .lp = 1});
  ASSERT_EQ(ScanUsbPrinters().size(), 2u);
  usb.Remove("1-1");
  auto printers = ScanUsbPrinters();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].serial, "B");
  EXPECT_FALSE(tillkit::devices::FindUsbPrinter(
      "\\\\?\\usb#vid_0416&pid_5011#a#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"));
  // Another printer at the same place, under the same lp number: seen as the new printer it is.
  usb.Add({.port = "1-1", .vendor = "0483", .product = "5720", .serial = "NEW", .lp = 0});
  auto found = tillkit::devices::FindUsbPrinter(
      "\\\\?\\USB#VID_0483&PID_5720#NEW#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->lp_name, "lp0");
  printers = ScanUsbPrinters();
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].InstanceId(), "USB\\VID_0483&PID_5720\\NEW");
}

TEST(UsbPrinterScan, PrintersSharingASerialAreNamedByPlace) {
  FakeUsbSystem usb;
  usb.Add({.port = "1-1", .serial = "000000000001", .lp = 0});
  usb.Add({.port = "1-2", .serial = "000000000001", .lp = 1});
  usb.Add({.port = "1-3", .vendor = "0483", .serial = "000000000001", .lp = 2});
  const auto paths = Paths(ScanUsbPrinters());
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_NE(paths[0].find("#&1-1#"), std::string::npos);
  EXPECT_NE(paths[1].find("#&1-2#"), std::string::npos);
  EXPECT_NE(paths[2].find("#000000000001#"), std::string::npos);  // another product: no clash
}

TEST(UsbPrinterScan, NoPrintersWithoutTheClassFolder) {
  FakeUsbSystem usb;
  std::filesystem::remove_all(usb.sysfs() + "/class/usbmisc");
  EXPECT_TRUE(ScanUsbPrinters().empty());
}

}  // namespace
