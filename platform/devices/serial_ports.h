// SPDX-License-Identifier: Apache-2.0
// The serial ports of this machine as the kernel shows them in sysfs (under TILLKIT_SYSFS, default
// /sys), with the COM names the prefix's dosdevices folder gives them (platform/dos_devices.h).
//
// A serial port is a tty of the class folder class/tty named ttyS<n> (a UART), ttyUSB<n> (a USB serial
// adapter) or ttyACM<n> (a USB communication device, as the kernel's cdc_acm driver serves a virtual
// serial port), with a device behind it (its `device` link). A ttyS whose `type` is 0 has no UART
// behind it (the kernel keeps such placeholders) and is no port.
//
// Its COM name: the lowest comN of dosdevices that leads to its device node (TILLKIT_DEVROOT/tty...,
// followed through links); without one, a ttyS<n> has the default name COM<n+1> when no entry of that
// name leads elsewhere; a ttyUSB or ttyACM without an entry has no COM name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tillkit::devices {

struct SerialPortDevice {
  std::string tty;  // "ttyACM0"
  std::string
      kernel_name;  // the serial port map's name of it: \Device\Serial0, \Device\USBSER000 ...
  std::optional<std::string> com_name;  // "COM5"
  std::string usb_device_dir;  // the USB device it belongs to (a sysfs folder), empty for none
};

// The serial ports present now: ttyS, then ttyUSB, then ttyACM, each by number.
std::vector<SerialPortDevice> ScanSerialPorts();

// A USB device attached now, as sysfs shows it.
struct UsbDevice {
  std::string dir;     // its sysfs folder
  std::string place;   // "1-2"
  std::string serial;  // empty when it has none that can name it
  unsigned vendor = 0, product = 0;
  // Its instance id under Enum\USB\VID_xxxx&PID_xxxx: the serial number, else "&" and its place.
  std::string InstanceName() const;
};

// The attached USB devices with that vendor and product, by place.
std::vector<UsbDevice> FindUsbDevices(unsigned vendor, unsigned product);

}  // namespace tillkit::devices
