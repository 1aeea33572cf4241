// SPDX-License-Identifier: Apache-2.0
// The serial port map and the virtual serial port device keys, read through the registry operations
// from a fake sysfs tree and the prefix's dosdevices folder.
#include "platform/devices/serial_port_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/testing/fake_serial_ports.h"
#include "platform/testing/fake_usb_system.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::FakeSerialPorts;
using tillkit::testing::FakeUsbSystem;
using tillkit::testing::TempPrefix;
using Values = std::vector<std::pair<std::string, std::string>>;

// The values of the serial port map as a program enumerates them; nothing when the key cannot be opened.
std::optional<Values> SerialPortMap() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  Values values;
  for (DWORD i = 0;; ++i) {
    char name[256], data[256];
    DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
    if (RegEnumValueA(key, i, name, &name_size, nullptr, &type, reinterpret_cast<LPBYTE>(data),
                      &data_size) != ERROR_SUCCESS)
      break;
    EXPECT_EQ(type, REG_SZ);
    values.emplace_back(name, data);
  }
  RegCloseKey(key);
  return values;
}

// instance -> PortName ("" when it has none) of the virtual serial port device.
std::optional<Values> VirtualSerialPorts() {
  const std::string device = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1CBE&PID_0002";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, device.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<std::string> instances;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    instances.push_back(name);
  RegCloseKey(key);
  Values ports;
  for (const auto& instance : instances) {
    HKEY parameters = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            (device + "\\" + instance + "\\Device Parameters").c_str(), 0, KEY_READ,
                            &parameters),
              ERROR_SUCCESS);
    char port[256] = "";
    DWORD size = sizeof port;
    RegQueryValueExA(parameters, "PortName", nullptr, nullptr, reinterpret_cast<LPBYTE>(port),
                     &size);
    RegCloseKey(parameters);
    ports.emplace_back(instance, port);
  }
  return ports;
}

class SerialPortKeys : public ::testing::Test {
 protected:
  TempPrefix prefix_;
  FakeUsbSystem usb_;
  FakeSerialPorts ports_{usb_};
};

TEST_F(SerialPortKeys, NoSerialPortMeansNoMap) {
  EXPECT_EQ(SerialPortMap(), std::nullopt);
  ports_.AddUart(0, 0);  // a placeholder without a UART is no port
  ports_.AddUsbSerial("1-3", "1cbe", "0002", "A1", "ttyACM0");  // a device without a COM name
  EXPECT_EQ(SerialPortMap(), std::nullopt);
  EXPECT_EQ(VirtualSerialPorts(), (Values{{"A1", ""}}));
}

TEST_F(SerialPortKeys, PortsNamedAsDosDevicesNameThem) {
  ports_.AddUart(0);
  ports_.AddUart(1, 0);
  ports_.AddUart(3);
  ports_.AddUsbSerial("1-2", "0403", "6001", "FT1", "ttyUSB0");
  ports_.AddUsbSerial("1-3", "1cbe", "0002", "", "ttyACM0");
  ports_.AddUsbSerial("1-10", "1cbe", "0002", "VCP2", "ttyACM1");
  ports_.Name(5, "ttyUSB0");
  ports_.Name(7, "ttyACM1");
  ports_.Name(3, "ttyACM1");  // a second name of one port: the lowest serves
  // ttyS3 would be COM4 by default, but that name leads elsewhere: it has none.
  ports_.Name(4, "ttyS9");
  EXPECT_EQ(SerialPortMap(), (Values{{"\\Device\\Serial0", "COM1"},
                                     {"\\Device\\USBSERIAL000", "COM5"},
                                     {"\\Device\\USBSER001", "COM3"}}));
  // Devices by place (1-3 before 1-10); an instance without a serial number is named by its place.
  EXPECT_EQ(VirtualSerialPorts(), (Values{{"&1-3", ""}, {"VCP2", "COM3"}}));
}

TEST_F(SerialPortKeys, MapFollowsThePortsAsTheyComeAndGo) {
  ports_.AddUart(0);
  ports_.AddUsbSerial("1-2", "1cbe", "0002", "A1", "ttyACM0");
  ports_.Name(6, "ttyACM0");
  EXPECT_EQ(SerialPortMap(),
            (Values{{"\\Device\\Serial0", "COM1"}, {"\\Device\\USBSER000", "COM6"}}));
  ports_.RemoveTty("ttyACM0");
  EXPECT_EQ(SerialPortMap(), (Values{{"\\Device\\Serial0", "COM1"}}));
  EXPECT_EQ(VirtualSerialPorts(), (Values{{"A1", ""}}));
  usb_.Remove("1-2");
  EXPECT_EQ(VirtualSerialPorts(), (Values{}));
}

TEST_F(SerialPortKeys, LiveKeysCannotBeWritten) {
  ports_.AddUart(0);
  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_ALL_ACCESS, &key),
      ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "\\Device\\Serial9", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>("COM10"), 6),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  EXPECT_EQ(SerialPortMap(), (Values{{"\\Device\\Serial0", "COM1"}}));
}

}  // namespace
