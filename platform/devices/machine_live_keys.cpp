// SPDX-License-Identifier: Apache-2.0
// The live parts of the machine's registry, one line per source.
#include "platform/devices/serial_port_keys.h"
#include "platform/devices/usb_printer_class_keys.h"
#include "platform/registry/live_keys.h"

namespace tillkit::registry {

void AddMachineLiveKeys() {
  AddLiveKeys(devices::kUsbPrintClassKey, devices::UsbPrinterClassKeys());
  AddLiveKeys(devices::kSerialPortMapKey, devices::SerialPortMapKeys());
  AddLiveKeys(devices::kVirtualSerialPortDeviceKey, devices::VirtualSerialPortDeviceKeys());
}

}  // namespace tillkit::registry
