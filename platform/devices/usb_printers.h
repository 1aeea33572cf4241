// SPDX-License-Identifier: Apache-2.0
// The USB printers attached to this machine, as the kernel shows them in sysfs (under TILLKIT_SYSFS,
// default /sys), and the names the Windows-shaped layer gives them.
//
// A printer is a printer-class interface (bInterfaceClass 07) that the kernel's usblp driver serves:
// usblp gives it a class device /sys/class/usbmisc/lpN whose device is the interface folder and a
// device node /dev/usb/lpN (under TILLKIT_DEVROOT). The interface's parent folder is the USB device
// with idVendor, idProduct and serial. N follows the kernel's probe order and is not stable, so a
// printer is known by its device instance id, as Windows knows it:
//
//   USB\VID_0416&PID_5011\SERIAL            a device with a usable serial number
//   USB\VID_0416&PID_5011\&1-1.4            a device without one: its place on the bus instead
//   USB\VID_0416&PID_5011&MI_01\...         the printer interface of a device with several
//
// and by its device interface path, which Windows derives from that id and the interface class
// {28d78fad-5a12-11d1-ae5b-0000f803a8c2} (USB printing support):
//
//   \\?\usb#vid_0416&pid_5011#serial#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillkit::devices {

// The device interface class of USB printers, as text.
inline constexpr std::string_view kUsbPrintInterfaceClass =
    "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct UsbPrinter {
  std::string interface_dir;  // the interface's sysfs folder
  std::string place;          // the device's place on the bus, its sysfs name: "1-1.4"
  std::string lp_name;        // "lp0"
  unsigned vendor = 0, product = 0;
  std::string serial;  // empty when the device has none that can name it
  int interface_number = 0;
  bool composite = false;  // the device has more than one interface
  unsigned devnum = 0;     // the device's address on its bus, new at every attachment

  std::string instance_id;  // named by the scan (see above)
  std::string device_path;

  const std::string& InstanceId() const { return instance_id; }
  const std::string& DevicePath() const { return device_path; }
  // The device node under TILLKIT_DEVROOT: usb/lpN.
  std::string DeviceNode() const;
};

// The printers attached now, in a stable order: by bus, then by the ports on the way to the device,
// then by interface number (never by the kernel's probe order). Unreadable or half-removed entries
// are left out.
std::vector<UsbPrinter> ScanUsbPrinters();

// The attached printer with that interface path (without regard to case), or nothing. Cheaper than a
// scan when the printer was seen by the last one.
std::optional<UsbPrinter> FindUsbPrinter(std::string_view device_path);

// The interface path of a device instance id (see above).
std::string DevicePathOfInstance(std::string_view instance_id);

}  // namespace tillkit::devices
