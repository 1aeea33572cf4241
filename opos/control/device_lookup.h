// SPDX-License-Identifier: Apache-2.0
// Finding a device in the OPOS store the way OPOS controls do: the POSPrinter class key of the
// layout the platform reports (WOW64 or standard, decided through IsWow64Process), the LDN as an
// alias value naming the device key (or a device key of that name), and the device key's default
// value as the ProgID of its service object.
#pragma once

#include <string>
#include <vector>

#include "opos/opos_codes.h"

namespace opos {

struct DeviceLocation {
  std::string key_path;  // the device key, below HKEY_LOCAL_MACHINE
  std::string prog_id;
};

// OPOS_E_NOEXIST when the LDN is not in the device class ("POSPrinter", "CashDrawer"),
// OPOS_E_NOSERVICE when its device key names no service object; detail says what was missing.
Status FindDevice(const std::string& device_class, const std::string& ldn, DeviceLocation& location,
                  std::string& detail);
inline Status FindPosPrinter(const std::string& ldn, DeviceLocation& location,
                             std::string& detail) {
  return FindDevice("POSPrinter", ldn, location, detail);
}

// The devices of a class by the names programs open them with: each alias value whose data names a
// device key that exists, in the class key's value order. LDNs are GBK, as stored.
struct DeviceAlias {
  std::string ldn;
  std::string key_path;  // the device key, below HKEY_LOCAL_MACHINE
};
std::vector<DeviceAlias> ListDevices(const std::string& device_class);

// The class key of a device class in the current layout.
std::string ClassKey(const std::string& device_class);
inline std::string PosPrinterClassKey() { return ClassKey("POSPrinter"); }

}  // namespace opos
