// SPDX-License-Identifier: Apache-2.0
#include "platform/setupapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/usb_port_numbers.h"
#include "platform/error_text.h"
#include "platform/testing/fake_usb_system.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::FakeUsbSystem;
using tillkit::testing::TempPrefix;

// Runs the set functions as a program would, over a fake USB tree and a temporary prefix. Members
// makes a set, walks it until ERROR_NO_MORE_ITEMS, fetches each path in two calls and destroys the
// set, checking error codes on the way. The tests compare what it returns for attached and absent
// printers, and then call the functions directly with arguments they must refuse.
struct Member {
  std::string path;
  DWORD flags;
};

// Walks a set as the programs do: enumerate, ask for the size, fetch the path.
std::vector<Member> Members(DWORD flags) {
  std::vector<Member> members;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, flags);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA data{};
    // Written as a number to pin the 32-bit layout: 4 bytes of cbSize, 16 of GUID, 4 of Flags and
    // 4 of Reserved.
    data.cbSize = 28;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      break;
    }
    EXPECT_TRUE(data.InterfaceClassGuid == GUID_DEVINTERFACE_USBPRINT);
    DWORD needed = 0;
    // The size query: no buffer and length 0 must fail, yet fill in `needed`.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<char> buffer(needed);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
    // The 4 bytes of cbSize and one character of DevicePath, with no padding after them.
    detail->cbSize = 5;
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(needed, 4 + std::string(detail->DevicePath).size() + 1);
    members.push_back({detail->DevicePath, data.Flags});
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  return members;
}

class SetupDi : public ::testing::Test {
 protected:
  TempPrefix prefix_;
  FakeUsbSystem usb_;
};

TEST_F(SetupDi, PresentPrintersInPlaceOrderAndThoseMetBefore) {
  // B is added first and has the lower lp number, but sits at the later place 1-2. Finding A first
  // below shows that the order comes from the place.
  usb_.Add({.port = "1-2", .serial = "B", .lp = 0});
  usb_.Add({.port = "1-1", .vendor = "1fc9", .product = "2016", .serial = "A", .lp = 1});
  const auto present = Members(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[0].path,
            "\\\\?\\usb#vid_1fc9&pid_2016#a#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  EXPECT_EQ(present[0].flags, SPINT_ACTIVE);
  EXPECT_EQ(present[1].path,
            "\\\\?\\usb#vid_0416&pid_5011#b#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");

  // Printer B got its port number, then went away: without DIGCF_PRESENT it is still a member.
  ASSERT_TRUE(tillkit::devices::UsbPortNumberOf(tillkit::devices::ScanUsbPrinters()[1]));
  usb_.Remove("1-2");
  EXPECT_EQ(Members(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE).size(), 1u);
  const auto all = Members(DIGCF_DEVICEINTERFACE);
  ASSERT_EQ(all.size(), 2u);
  // The path rebuilt from the stored instance id must equal the one B had while attached, or
  // programs could not match the two.
  EXPECT_EQ(all[1].path, present[1].path);
  EXPECT_EQ(all[1].flags, 0u);
}

TEST_F(SetupDi, OtherClassesAreEmptyAndBadArgumentsAreRefused) {
  usb_.Add({.port = "1-1", .serial = "A", .lp = 0});
  const GUID printers_setup_class = {
      0x4d36e979, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
  // A class other than the USB printer interface gives a set that can be enumerated but has no
  // members, even with a printer attached.
  HDEVINFO set = SetupDiGetClassDevsA(&printers_setup_class, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &printers_setup_class, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);

  // No class and no DIGCF_ALLCLASSES: the one case in which no set is made.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  data.cbSize = 32;  // the 64-bit size: not this layer's
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  data.cbSize = 28;
  // With the size corrected the same record is filled, and the detail calls below depend on the
  // position it now carries.
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
  char buffer[200];
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer);
  // The size with padding to a multiple of 4, as 64-bit programs pass it; this layer takes 5 only.
  detail->cbSize = 8;
  EXPECT_FALSE(
      SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = 5;
  DWORD needed = 0;
  // The structure size is right now, but 20 bytes cannot hold the path, so only `needed` is filled
  // in.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 20, &needed, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed,
            4 +
                std::string("\\\\?\\usb#vid_0416&pid_5011#a#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}")
                    .size() +
                1);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // The first destroy took the handle out of the known sets, so the second is refused rather than
  // freeing the memory twice.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
