// SPDX-License-Identifier: Apache-2.0
// Serial ports for tests, added to the fake sysfs tree of a FakeUsbSystem (fake_usb_system.h) as the
// kernel shows them:
//
//   sys/devices/platform/serial8250/tty/ttyS0/   type (4: a 16550A; 0: no UART), device -> ../..
//   sys/devices/.../1-2/1-2:1.0/tty/ttyACM0/     a USB communication device (cdc_acm), device -> ../..
//   sys/class/tty/ttyS0 -> ../../devices/...     the class links the layer reads
//
// and COM names as links in the prefix's dosdevices folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/environment.h"
#include "platform/testing/fake_usb_system.h"

namespace tillkit::testing {

class FakeSerialPorts {
 public:
  explicit FakeSerialPorts(FakeUsbSystem& usb) : usb_(usb) {
    std::filesystem::create_directories(usb_.sysfs() + "/class/tty");
  }

  // A UART port ttyS<n>; uart_type 0 is a placeholder without hardware.
  void AddUart(int n, int uart_type = 4) {
    const std::string tty =
        usb_.sysfs() + "/devices/platform/serial8250/tty/ttyS" + std::to_string(n);
    std::filesystem::create_directories(tty);
    std::ofstream(tty + "/type") << uart_type << "\n";
    Link(tty + "/device", usb_.sysfs() + "/devices/platform/serial8250");
    Link(usb_.sysfs() + "/class/tty/ttyS" + std::to_string(n), tty);
  }

  // A USB device at `port` with one communication interface served as `tty` ("ttyACM0"; "ttyUSB0" for
  // a USB serial adapter, whose tty lies below a port device of the interface).
  void AddUsbSerial(const std::string& port, const std::string& vendor, const std::string& product,
                    const std::string& serial, const std::string& tty) {
    FakeUsbSystem::Printer device;
    device.port = port;
    device.vendor = vendor;
    device.product = product;
    device.serial = serial;
    device.interface_class = 2;
    device.bound = false;
    usb_.Add(device);
    const std::string iface =
        std::filesystem::canonical(usb_.sysfs() + "/bus/usb/devices/" + port + ":1.0").string();
    std::string parent = iface;
    if (tty.rfind("ttyUSB", 0) == 0) {
      parent = iface + "/" + tty;
      std::filesystem::create_directories(parent);
    }
    const std::string dir = parent + "/tty/" + tty;
    std::filesystem::create_directories(dir);
    Link(dir + "/device", parent);
    Link(usb_.sysfs() + "/class/tty/" + tty, dir);
  }

  void RemoveTty(const std::string& tty) {
    std::filesystem::remove(usb_.sysfs() + "/class/tty/" + tty);
  }

  // dosdevices/comN -> the device node of tty (which need not exist).
  void Name(int com, const std::string& tty) {
    const std::string dir = tillkit::PrefixDir() + "/dosdevices";
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir + "/com" + std::to_string(com));
    std::filesystem::create_symlink(usb_.devroot() + "/" + tty, dir + "/com" + std::to_string(com));
  }

 private:
  static void Link(const std::string& at, const std::string& target) {
    std::filesystem::remove(at);
    std::filesystem::create_directory_symlink(
        std::filesystem::path(target).lexically_relative(std::filesystem::path(at).parent_path()),
        at);
  }

  FakeUsbSystem& usb_;
};

}  // namespace tillkit::testing
