// SPDX-License-Identifier: Apache-2.0
// The serial ports the system has, from the serial port map in the registry, and the COM port names of
// the USB virtual serial port device (vendor 1CBE, product 0002). The virtual serial port driver branch
// of the install dialog compares the map before and after the driver installer ran.
#pragma once

#include <array>
#include <string>
#include <vector>

using CString = std::string;

inline constexpr int kMaxSerialPorts = 256;

struct SerialPort {
  CString
      device_name;  // the value name under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, e.g. \Device\Serial0
  CString port_name;  // its data read as text, e.g. COM1
};

// Up to kMaxSerialPorts ports, in the order the system enumerates them.
struct SerialPortList {
  int count = 0;
  std::vector<SerialPort> entries;
};

// The port names of the virtual serial port device's instances, by instance position; an instance
// whose name could not be read keeps an empty text. count: one past the last instance read.
struct VcpPortNames {
  int count = 0;
  std::array<CString, kMaxSerialPorts> names;
};

// Reads the serial port map into list: true when it could be opened (a system without any serial
// port has none); on false the list is left as it was. Texts longer than 255 bytes are cut there.
bool EnumerateSerialPorts(SerialPortList& list);

// Reads the "PortName" value under each instance's "Device Parameters" key of
// HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_1CBE&PID_0002. True when the device key has instances and
// every instance's parameter key could be opened; the names are filled as far as the reading went,
// whatever the result.
bool ReadVcpPortNames(VcpPortNames& names);
