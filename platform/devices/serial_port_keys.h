// SPDX-License-Identifier: Apache-2.0
// The live registry keys of the serial ports, computed from sysfs when read (serial_ports.h):
//
//   HKLM\HARDWARE\DEVICEMAP\SERIALCOMM                one value per serial port that has a COM name:
//     "\Device\Serial0"     REG_SZ "COM1"             a ttyS, "\Device\USBSERIAL000" a ttyUSB,
//     "\Device\USBSER000"   REG_SZ "COM5"             "\Device\USBSER000" a ttyACM
//   The key does not exist while there is no such port, as on a system without serial ports.
//
//   HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_1CBE&PID_0002     the USB virtual serial port device
//     <instance>                        one key per attached device: its serial number, or "&" and its
//       "DeviceDesc"  REG_SZ            place on the bus ("&1-2")
//       Device Parameters
//         "PortName"  REG_SZ "COM5"     the COM name of its ttyACM, when it has one
#pragma once

#include <memory>
#include <string_view>

#include "platform/registry/live_keys.h"

namespace tillkit::devices {

inline constexpr std::string_view kSerialPortMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
inline constexpr std::string_view kVirtualSerialPortDeviceKey =
    "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1CBE&PID_0002";
inline constexpr unsigned kVirtualSerialPortVendor = 0x1CBE, kVirtualSerialPortProduct = 0x0002;

std::shared_ptr<registry::LiveKeySource> SerialPortMapKeys();
std::shared_ptr<registry::LiveKeySource> VirtualSerialPortDeviceKeys();

}  // namespace tillkit::devices
