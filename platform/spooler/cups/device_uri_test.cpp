// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/device_uri.h"

#include <gtest/gtest.h>

namespace {

using tillkit::spooler::cups::ListedDevice;
using tillkit::spooler::cups::MatchUsbDevice;
using tillkit::spooler::cups::SerialUri;

// Checks MatchUsbDevice and SerialUri against tables: a row holds the inputs and the expected URI,
// with std::nullopt where none may come back. The USB rows share one device list and the serial
// rows one device path, and no row changes what a later one reads. SCOPED_TRACE puts the row into
// a failure message, and EXPECT_EQ lets the remaining rows run after it.
TEST(CupsDeviceUri, UsbPrinterIsTheListedDeviceOfItsMakeModelAndSerial) {
  // The two TP80 entries differ in serial, and the second uses the long key names, other letter
  // case and a percent-encoded slash, so serial "b/2" has to find "B%2F2". The parallel entry
  // repeats the TP58 device ID, yet the usb URI is expected.
  const std::vector<ListedDevice> listed = {
      {"usb://Other/Thing", "MFG:Other;MDL:Thing;"},
      {"usb://Acme/TP80?serial=A1", "MFG:Acme;MDL:TP80;CMD:ESC/POS;"},
      {"usb://Acme/TP80?serial=B%2F2", "MANUFACTURER:ACME;MODEL:tp80;"},
      {"usb://Acme/TP58", "MFG:Acme;MDL:TP58;"},
      {"parallel:/dev/lp0", "MFG:Acme;MDL:TP58;"},
  };
  struct Case {
    const char* what;
    std::string device_id, serial;
    std::optional<std::string> uri;
  } cases[] = {
      {"by its USB serial", "MFG:Acme;MDL:TP80;CLS:PRINTER;", "A1", "usb://Acme/TP80?serial=A1"},
      {"two of a model, told apart by serial", "MFG:Acme;MDL:TP80;", "b/2",
       "usb://Acme/TP80?serial=B%2F2"},
      {"the serial of the device ID when USB gives none", "MFG:Acme;MDL:TP80;SN:A1;", "",
       "usb://Acme/TP80?serial=A1"},
      {"a listed serial that is not its own", "MFG:Acme;MDL:TP80;", "C3", std::nullopt},
      {"a model listed without serial", "MFG:Acme;MDL:TP58;", "XYZ", "usb://Acme/TP58"},
      {"a model CUPS does not list", "MFG:Acme;MDL:TP99;", "", std::nullopt},
      {"a device ID that names no model", "", "A1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MatchUsbDevice(c.device_id, c.serial, listed), c.uri);
  }
}

// Pins the field order: baud, parity, data bits, stop bits and an optional flow letter, with case
// and blanks around a field ignored. Two stop bits add "stop=2", one adds nothing, and without a
// flow letter the URI says "flow=none".
TEST(CupsDeviceUri, SerialPortSettingsAsWindowsKeepsThem) {
  struct Case {
    const char* settings;
    std::optional<std::string> uri;
  } cases[] = {
      {"9600,n,8,1", "serial:/dev/ttyUSB0?baud=9600+bits=8+parity=none+flow=none"},
      {"19200,E,7,2,x", "serial:/dev/ttyUSB0?baud=19200+bits=7+parity=even+flow=soft+stop=2"},
      {" 115200 , o , 8 , 1 , p ", "serial:/dev/ttyUSB0?baud=115200+bits=8+parity=odd+flow=dtrdsr"},
      {"9600,m,8,1", std::nullopt},  // mark parity: the serial backend has none
      {"9600,n,9,1", std::nullopt},
      {"fast,n,8,1", std::nullopt},
      {"9600,n,8", std::nullopt},
      {"9600,n,8,1,q", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(SerialUri("/dev/ttyUSB0", c.settings), c.uri);
  }
}

}  // namespace
