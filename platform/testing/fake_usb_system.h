// SPDX-License-Identifier: Apache-2.0
// A fake machine for tests of USB printers: a temporary folder holding a sysfs tree laid out as the
// Linux kernel lays it out and a device folder, named by TILLKIT_SYSFS and TILLKIT_DEVROOT for the life
// of the object.
//
// A printer added here appears as the kernel shows a printer that usblp has bound:
//
//   sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/            the USB device: idVendor, idProduct,
//                                                            serial, busnum, devnum, devpath, ...
//   sys/devices/.../1-1/1-1:1.0/                             its interface: bInterfaceClass 07, ...,
//                                                            driver -> .../bus/usb/drivers/usblp
//   sys/devices/.../1-1/1-1:1.0/usbmisc/lp0/                 dev, device -> ../../../1-1:1.0
//   sys/class/usbmisc/lp0 -> ../../devices/.../usbmisc/lp0
//   sys/bus/usb/devices/1-1, 1-1:1.0 -> ../../../devices/...
//
// and its device node dev/usb/lp0 is a FIFO, so a test can read what is written to the printer.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tillkit::testing {

class FakeUsbSystem {
 public:
  struct Printer {
    std::string port = "1-1";  // the device's place: bus-port[.port...]
    std::string vendor = "0416";
    std::string product = "5011";
    std::string serial;  // empty: the device has no serial number
    int lp = 0;          // the usblp minor: usbmisc/lpN, dev/usb/lpN
    int interface_class = 7;
    int interfaces = 1;       // bNumInterfaces; the printer is interface 0
    bool bound = true;        // usblp serves the interface (it has an lp node)
    bool device_node = true;  // dev/usb/lpN exists (a FIFO)
  };

  FakeUsbSystem() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tillkit-usb-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    Save("TILLKIT_SYSFS", old_sysfs_);
    Save("TILLKIT_DEVROOT", old_devroot_);
    ::setenv("TILLKIT_SYSFS", sysfs().c_str(), 1);
    ::setenv("TILLKIT_DEVROOT", devroot().c_str(), 1);
    std::filesystem::create_directories(sysfs() + "/class/usbmisc");
    std::filesystem::create_directories(sysfs() + "/bus/usb/devices");
    std::filesystem::create_directories(sysfs() + "/bus/usb/drivers/usblp");
    std::filesystem::create_directories(devroot() + "/usb");
  }
  ~FakeUsbSystem() {
    Restore("TILLKIT_SYSFS", old_sysfs_);
    Restore("TILLKIT_DEVROOT", old_devroot_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FakeUsbSystem(const FakeUsbSystem&) = delete;
  FakeUsbSystem& operator=(const FakeUsbSystem&) = delete;

  std::string sysfs() const { return root_ + "/sys"; }
  std::string devroot() const { return root_ + "/dev"; }
  std::string DeviceNode(int lp) const { return devroot() + "/usb/lp" + std::to_string(lp); }

  void Add(const Printer& p) {
    const std::string bus = p.port.substr(0, p.port.find('-'));
    const std::string device = DeviceFolder(p.port, bus);
    WriteAttr(device, "idVendor", p.vendor);
    WriteAttr(device, "idProduct", p.product);
    if (!p.serial.empty()) WriteAttr(device, "serial", p.serial);
    WriteAttr(device, "manufacturer", "Test");
    WriteAttr(device, "product", "Receipt Printer");
    WriteAttr(device, "bDeviceClass", "00");
    WriteAttr(device, "bNumInterfaces", Padded(p.interfaces));
    const std::string iface_name = p.port + ":1.0";
    const std::string iface = device + "/" + iface_name;
    std::filesystem::create_directories(iface);
    char cls[8];
    std::snprintf(cls, sizeof cls, "%02x", p.interface_class);
    WriteAttr(iface, "bInterfaceClass", cls);
    WriteAttr(iface, "bInterfaceSubClass", "01");
    WriteAttr(iface, "bInterfaceProtocol", "02");
    WriteAttr(iface, "bInterfaceNumber", "00");
    Link(sysfs() + "/bus/usb/devices/" + iface_name, iface);
    if (p.bound) {
      Link(iface + "/driver", sysfs() + "/bus/usb/drivers/usblp");
      Link(sysfs() + "/bus/usb/drivers/usblp/" + iface_name, iface);
      WriteAttr(iface, "ieee1284_id", "MFG:Test;CMD:ESC/POS;MDL:Receipt;CLS:PRINTER;");
      const std::string lp = "lp" + std::to_string(p.lp);
      const std::string node = iface + "/usbmisc/" + lp;
      std::filesystem::create_directories(node);
      WriteAttr(node, "dev", "180:" + std::to_string(p.lp));
      Link(node + "/device", iface);
      Link(sysfs() + "/class/usbmisc/" + lp, node);
      if (p.device_node) ::mkfifo(DeviceNode(p.lp).c_str(), 0600);
    }
  }

  // Unplugs the device at `port` (and everything behind it).
  void Remove(const std::string& port) {
    for (const auto& dir : {sysfs() + "/class/usbmisc", sysfs() + "/bus/usb/devices",
                            sysfs() + "/bus/usb/drivers/usblp"}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code ec;
        const auto target = std::filesystem::weakly_canonical(entry.path(), ec).string();
        if (target.find("/" + port + "/") != std::string::npos || target.ends_with("/" + port)) {
          std::filesystem::remove(entry.path());
        }
      }
    }
    const std::string bus = port.substr(0, port.find('-'));
    std::filesystem::remove_all(DeviceFolder(port, bus));
  }

 private:
  static void Save(const char* name, std::string& old) {
    old = std::getenv(name) ? std::getenv(name) : "";
  }
  static void Restore(const char* name, const std::string& old) {
    if (old.empty()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, old.c_str(), 1);
    }
  }
  static std::string Padded(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%2d", n);
    return text;
  }
  static void WriteAttr(const std::string& dir, const std::string& name, const std::string& value) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name) << value << "\n";
  }
  // A symbolic link at `at` to `target`, written relative as the kernel writes its links.
  static void Link(const std::string& at, const std::string& target) {
    std::filesystem::remove(at);
    const auto relative =
        std::filesystem::path(target).lexically_relative(std::filesystem::path(at).parent_path());
    std::filesystem::create_directory_symlink(relative, at);
  }

  // The folder of the USB device at `port`, made with the root hub and any hub on the way.
  std::string DeviceFolder(const std::string& port, const std::string& bus) {
    const std::string root_hub = sysfs() + "/devices/pci0000:00/0000:00:14.0/usb" + bus;
    if (!std::filesystem::exists(root_hub)) {
      WriteAttr(root_hub, "idVendor", "1d6b");
      WriteAttr(root_hub, "idProduct", "0002");
      WriteAttr(root_hub, "bDeviceClass", "09");
      WriteAttr(root_hub, "busnum", bus);
      WriteAttr(root_hub, "devnum", "1");
      Link(sysfs() + "/bus/usb/devices/usb" + bus, root_hub);
    }
    const auto dot = port.rfind('.');
    const std::string parent =
        dot == std::string::npos ? root_hub : DeviceFolder(port.substr(0, dot), bus);
    const std::string folder = parent + "/" + port;
    if (!std::filesystem::exists(folder)) {
      WriteAttr(folder, "busnum", bus);
      WriteAttr(folder, "devnum", std::to_string(++next_devnum_));
      WriteAttr(folder, "devpath", port.substr(port.find('-') + 1));
      WriteAttr(folder, "idVendor", "05e3");  // a hub until Add says otherwise
      WriteAttr(folder, "idProduct", "0608");
      WriteAttr(folder, "bDeviceClass", "09");
      Link(sysfs() + "/bus/usb/devices/" + port, folder);
    }
    return folder;
  }

  std::string root_;
  std::string old_sysfs_, old_devroot_;
  int next_devnum_ = 1;
};

}  // namespace tillkit::testing
