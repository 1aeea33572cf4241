// SPDX-License-Identifier: Apache-2.0
// The spooler port numbers of USB printers: the n of the port USB00n (USB010 ... USB999 beyond 9).
//
// As on Windows, a printer keeps its number: the first time the layer meets a printer it gives it the
// lowest number no other printer holds, and the number stays with that printer (its device instance
// id, usb_printers.h) whatever the kernel's probe order, across unplugging and restarts. The numbers
// are kept in the registry, under HKLM\SOFTWARE\tillkit\UsbPrinterPorts: one REG_DWORD value per
// printer, named by its instance id. Numbers are given under a lock file beside the hives, so two
// processes meeting a new printer at once give it one number.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/usb_printers.h"

namespace tillkit::devices {

inline constexpr const char* kUsbPortNumbersKey = "SOFTWARE\\tillkit\\UsbPrinterPorts";
inline constexpr unsigned kMaxUsbPortNumber = 999;

// The number the printer holds, given now when it has none; nothing when no number can be given (all
// are taken, or the registry cannot be written).
std::optional<unsigned> UsbPortNumberOf(const UsbPrinter& printer);

// Every printer that holds a number, attached or not: (instance id, number), in the registry's order.
std::vector<std::pair<std::string, unsigned>> KnownUsbPortNumbers();

// The device node of the attached printer that holds `number`, or nothing when it is not attached.
std::optional<std::string> DeviceNodeOfUsbPort(unsigned number);

// The number of a spooler port name "USB001" ... "USB999" (without regard to case), or nothing.
std::optional<unsigned> ParseUsbPortName(const std::string& port_name);

}  // namespace tillkit::devices
