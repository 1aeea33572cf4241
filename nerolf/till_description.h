// SPDX-License-Identifier: Apache-2.0
// A till description for `nerolf apply`: the POSPrinter and CashDrawer entries a till's store should
// hold, as YAML or JSON (docs/fleet.md):
//
//   devices:
//     - {class: posprinter, ldn: Front, port: COM1, baud: 19200, parity: none}
//     - {class: posprinter, ldn: Kitchen, port: 192.168.7.20, values: {PaperWidthDots: 384}}
//     - {class: cashdrawer, ldn: Drawer1, port: COM2}
//     - {ldn: Old, state: absent}            (the entry of that LDN, whatever its class)
//
// Class, port, baud and parity are read as the command line reads them (arguments.h), the LDN is
// taken into the store's code page, and the optional values are checked against the rules the service
// object applies (opos/service/device_values.h). Everything is checked before the store is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/store_layout.h"
#include "opos/service/device_values.h"

namespace nerolf {

struct DesiredValue {
  const opos::DeviceValueRule* rule = nullptr;
  long long number = 0;  // REG_DWORD rules
  std::string text;      // REG_SZ rules, GBK
};

struct DesiredDevice {
  int position = 0;      // 1 for the first device of the file
  std::string ldn_utf8;  // as written, for messages
  std::string ldn;       // GBK
  bool present = true;   // state: present (default) or absent
  DeviceClass device_class = DeviceClass::PosPrinter;
  PortChoice port;
  int baud_position = 4;    // 19200, the command line's default
  int parity_position = 0;  // none
  // nullopt: the description leaves the entry's optional values as they are; otherwise exactly these
  // (known values it does not name are removed), in the rules' order.
  std::optional<std::vector<DesiredValue>> values;
};

struct TillDescription {
  std::vector<DesiredDevice> devices;
};

// Why a description cannot be read: `refusal` false for a malformed description (status 2), true for
// one the store's rules refuse (an LDN too long or missing, an address 0.0.0.0, text GBK cannot hold:
// status 1, with the message the command line gives for it).
struct DescriptionError {
  std::string message;
  bool refusal = false;
};

// The largest description read, in bytes.
inline constexpr std::size_t kMaxDescriptionSize = 4 << 20;

// Reads a description; throws DescriptionError. `text` is the file's content (UTF-8).
TillDescription ParseTillDescription(const std::string& text);

}  // namespace nerolf
