// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/serial_port_keys.h"

#include "platform/devices/serial_ports.h"
#include "platform/registry/reg_name.h"
#include "platform/win_types.h"

namespace tillkit::devices {
namespace {

using registry::KeyPath;
using registry::NamesEqual;
using registry::RegKey;

std::string Text(const std::string& text) { return text + '\0'; }

class SerialPortMapSource : public registry::LiveKeySource {
 public:
  std::unique_ptr<RegKey> Read(const KeyPath& below) override {
    if (!below.empty()) return nullptr;
    auto key = std::make_unique<RegKey>("SERIALCOMM");
    bool any = false;
    for (const SerialPortDevice& port : ScanSerialPorts()) {
      if (!port.com_name) continue;
      key->SetValue(port.kernel_name, REG_SZ, Text(*port.com_name));
      any = true;
    }
    return any ? std::move(key) : nullptr;
  }
};

class VirtualSerialPortDeviceSource : public registry::LiveKeySource {
 public:
  std::unique_ptr<RegKey> Read(const KeyPath& below) override {
    const auto devices = FindUsbDevices(kVirtualSerialPortVendor, kVirtualSerialPortProduct);
    if (below.empty()) {
      auto key = std::make_unique<RegKey>("VID_1CBE&PID_0002");
      for (const UsbDevice& device : devices) key->AddSubkey(device.InstanceName());
      return key;
    }
    const UsbDevice* device = nullptr;
    for (const UsbDevice& d : devices) {
      if (NamesEqual(d.InstanceName(), below[0])) device = &d;
    }
    if (!device || below.size() > 2) return nullptr;
    auto key = std::make_unique<RegKey>(below.back());
    if (below.size() == 1) {
      key->SetValue("DeviceDesc", REG_SZ, Text("USB virtual serial port"));
      key->AddSubkey("Device Parameters");
      return key;
    }
    if (!NamesEqual(below[1], "Device Parameters")) return nullptr;
    for (const SerialPortDevice& port : ScanSerialPorts()) {
      if (port.usb_device_dir == device->dir && port.com_name) {
        key->SetValue("PortName", REG_SZ, Text(*port.com_name));
        break;
      }
    }
    return key;
  }
};

}  // namespace

std::shared_ptr<registry::LiveKeySource> SerialPortMapKeys() {
  return std::make_shared<SerialPortMapSource>();
}
std::shared_ptr<registry::LiveKeySource> VirtualSerialPortDeviceKeys() {
  return std::make_shared<VirtualSerialPortDeviceSource>();
}

}  // namespace tillkit::devices
