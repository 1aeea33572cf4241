// SPDX-License-Identifier: Apache-2.0
// The live registry keys of the USB printer interface class, computed from sysfs when read:
//
//   HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}
//     ##?#usb#vid_0416&pid_5011#serial#{28d78fad-...}    one key per interface: its path with every
//       "DeviceInstance"  REG_SZ                          backslash turned into "#"
//       #
//         "SymbolicLink"  REG_SZ    the interface path
//         Control
//           "Linked"      REG_DWORD
//         Device Parameters
//           "Port Number" REG_DWORD
//           "Base Name"   REG_SZ    "USB"
//
// How Windows' values map to Linux:
// - An interface key exists for every printer that is attached (usblp serves it) and, as Windows keeps
//   the keys of printers once installed, for every printer that holds a port number (usb_port_numbers.h).
// - "Linked" is 1 when Windows' symbolic link for the interface exists, so that programs can open it.
//   Its counterpart here is the printer's device node (TILLKIT_DEVROOT/usb/lpN, made by udev when usblp
//   binds): 1 when the printer is attached and its node exists, 0 otherwise.
// - "Port Number" is the number of the printer's spooler port USB00n: the number it keeps across
//   attachments (usb_port_numbers.h). A printer that has none and cannot be given one (all numbers
//   taken, registry not writable) has no "Port Number" value.
#pragma once

#include <memory>
#include <string_view>

#include "platform/registry/live_keys.h"

namespace tillkit::devices {

inline constexpr std::string_view kUsbPrintClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

std::shared_ptr<registry::LiveKeySource> UsbPrinterClassKeys();

}  // namespace tillkit::devices
