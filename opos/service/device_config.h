// SPDX-License-Identifier: Apache-2.0
// What the service object reads from its device entry: where the printer is attached (Port,
// BaudRate, Parity, Timeout) and its geometry (the model and the override values of printer_model.h).
#pragma once

#include <string>

#include "opos/opos_codes.h"
#include "opos/service/printer_model.h"
#include "opos/transport/transport.h"

namespace opos {

// The cash drawer on the kick-out connector (cash_drawer_service.h).
struct DrawerSettings {
  int pin = 2;             // "DrawerPin": 2 or 5
  int pulse_on_ms = 100;   // "DrawerPulseOnMs"
  int pulse_off_ms = 200;  // "DrawerPulseOffMs"
  bool open_high = true;   // "DrawerOpenLevel": 1 pin 3 high means open, 0 low means open
};

struct DeviceConfig {
  transport::PortSettings port;
  PrinterGeometry geometry;
  int qr_level =
      1;  // QR Code error correction of PrintBarCode: "QRErrorLevel" L, M (default), Q or H
  int status_poll_ms = 300;  // "StatusPollMs": how often the condition is asked while idle
  // "PortWaitMs": how long a use of the port waits for another program's use of it to end.
  int port_wait_ms = 30000;
  DrawerSettings drawer;
};

// Reads the device key at key_path (below HKEY_LOCAL_MACHINE). A missing key or "Port" is
// OPOS_E_NOEXIST; an override value outside its range is OPOS_E_ILLEGAL; detail says which.
Status ReadDeviceConfig(const std::string& key_path, DeviceConfig& config, std::string& detail);

}  // namespace opos
