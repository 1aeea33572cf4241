// SPDX-License-Identifier: Apache-2.0
#include "harvo/install_ui/serial_ports.h"

#include <cstring>

#include "harvo/driver_install/text_format.h"
#include "platform/registry.h"

namespace {

// Gathers COM port names from the registry in two independent ways: one function walks the values
// of the system's port map, the other walks the device's instance subkeys and then opens the
// parameters of each. Both count an index up until the enumeration stops or kMaxSerialPorts
// entries are held, and both close the enumerated key before they use what they gathered.
constexpr const char* kSerialPortMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kVcpDeviceKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1CBE&PID_0002";
constexpr DWORD kTextBuffer = 256;

}  // namespace

bool EnumerateSerialPorts(SerialPortList& list) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialPortMapKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  std::vector<SerialPort> entries;
  for (DWORD index = 0; entries.size() < kMaxSerialPorts; ++index) {
    // Cleared before each call: a value too long for a buffer leaves it untouched, and its pair is
    // stored as far as it was read, never with the previous value's text.
    char name[kTextBuffer] = {};
    char data[kTextBuffer + 1] = {};
    // The call overwrites both sizes with the lengths it found, so they are set back to the full
    // buffer for each value.
    DWORD name_size = kTextBuffer, data_size = kTextBuffer;
    const LONG result = RegEnumValueA(key, index, name, &name_size, nullptr, nullptr,
                                      reinterpret_cast<LPBYTE>(data), &data_size);
    // A value that is too long still becomes an entry and the index moves on, so it does not end
    // the listing.
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) break;
    name[kTextBuffer - 1] = '\0';
    data[kTextBuffer - 1] = '\0';
    entries.push_back({name, data});
  }
  RegCloseKey(key);
  list.entries = std::move(entries);
  // Counted from list.entries, because entries has just been moved from.
  list.count = static_cast<int>(list.entries.size());
  return true;
}

bool ReadVcpPortNames(VcpPortNames& names) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVcpDeviceKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  std::vector<CString> instances;
  // The limit also keeps i in the second loop inside the fixed array names.names.
  for (DWORD index = 0; instances.size() < kMaxSerialPorts; ++index) {
    char name[kTextBuffer] = {};
    if (RegEnumKeyA(key, index, name, kTextBuffer) != ERROR_SUCCESS) break;
    instances.emplace_back(name);
  }
  RegCloseKey(key);
  if (instances.empty()) return false;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const CString path =
        harvo::FormatText("%s\\%s\\Device Parameters", kVcpDeviceKey, instances[i].c_str());
    HKEY parameters = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &parameters) != ERROR_SUCCESS)
      return false;
    char port[kTextBuffer + 1] = {};
    DWORD size = kTextBuffer;
    if (RegQueryValueExA(parameters, "PortName", nullptr, nullptr, reinterpret_cast<LPBYTE>(port),
                         &size) == ERROR_SUCCESS) {
      names.names[i] = port;
      // With three instances of which only the first and third have a PortName, count becomes 1
      // and then 3, and names[1] is not written.
      names.count = static_cast<int>(i) + 1;
    }
    RegCloseKey(parameters);
  }
  return true;
}
