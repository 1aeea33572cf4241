// SPDX-License-Identifier: Apache-2.0
// What a Windows port name opens on this machine: the dosdevices folder of the prefix.
//
// $TILLKIT_PREFIX/dosdevices/com1 … com256 and lpt1 … lpt9 name what "COMn" and "LPTn" open: a
// symbolic link to the device (a tty, /dev/usb/lp0, …), or the file, FIFO or device node itself
// placed there. Names match without regard to case. A port without an entry falls back to the
// default mapping under TILLKIT_DEVROOT (default /dev):
//
//   COMn  ->  $TILLKIT_DEVROOT/ttyS<n-1>
//   LPTn  ->  $TILLKIT_DEVROOT/usb/lp<n-1> when it exists, else $TILLKIT_DEVROOT/lp<n-1>
//
// USB serial adapters (ttyUSB*, ttyACM*) have no fixed number; give them a link, for example
// `ln -s /dev/ttyUSB0 "$TILLKIT_PREFIX/dosdevices/com5"`.
#pragma once

#include <optional>
#include <string>

namespace tillkit {

// The path that port_name ("COM3", "lpt1", "COM3:") opens, or nothing when it names no port.
std::optional<std::string> DosDevicePath(const std::string& port_name);

// The folder of the port entries inside the prefix.
std::string DosDevicesDir();

}  // namespace tillkit
