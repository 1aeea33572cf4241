// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/usb_port_discovery.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/debug.h"
#include "platform/registry.h"

// Walks the present USB printing interfaces by index and turns the first usable one into a port
// text. FindUsbPrinterPort owns the device set and the loop; CheckUsbPrinter judges one member,
// from active flag, path and vendor to link state and port number, and its result tells the loop
// whether to go on. Registry values come through ReadDeviceClassValue, whose key name is derived
// from the device path. SkipLinkedCheck leaves out the link test and nothing else.
bool SkipLinkedCheck = false;

namespace {

// Each entry has eight characters, the length IsKnownUsbVendor compares; a longer or shorter one
// would never match.
const char* const kKnownVendors[] = {"vid_067b", "vid_0416", "vid_1cbe", "vid_0483",
                                     "vid_0471", "vid_28e9", "vid_1FC9"};

constexpr const char* kDeviceClassesKey =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

constexpr int kMaxMembers = 255;

// The interface key name: the device path with every backslash turned into "#", stepping by the
// characters of the ANSI code page (GBK), so that the second byte of a double-byte character stays.
std::string InterfaceKeyName(const char* device_path) {
  std::string name(device_path);
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The second byte of a GBK character can be 0x5C, the code of the backslash itself, so both
    // bytes are stepped over.
    if (tillkit::GbkCharacterLength(name, i) == 2) {
      ++i;
    } else if (name[i] == '\\') {
      name[i] = '#';
    }
  }
  return name;
}

// The device path of member `data` of the set: its size first, then the path itself.
bool DevicePathOf(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::string& path) {
  DWORD needed = 0;
  // Called without a buffer just to learn the size; its result is ignored because this call is
  // expected to fail.
  SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
  if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
  std::vector<char> buffer(needed);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
  // This is the size of the fixed structure, not of the larger buffer that also holds the path.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr)) return false;
  path.assign(detail->DevicePath,
              strnlen(detail->DevicePath,
                      needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath)));
  return true;
}

}  // namespace

bool IsKnownUsbVendor(const char* device_path) {
  if (!device_path || strnlen(device_path, 16) < 16) return false;
  char vendor[9];
  std::memcpy(vendor, device_path + 8, 8);
  vendor[8] = '\0';
  for (const char* known : kKnownVendors) {
    if (::strcasecmp(vendor, known) == 0) return true;
  }
  return false;
}

bool ReadDeviceClassValue(const char* device_path, const char* subkey, const char* value_name,
                          BYTE* buffer) {
  const std::string path =
      std::string(kDeviceClassesKey) + "\\" + InterfaceKeyName(device_path) + "\\#\\" + subkey;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    OutputDebugStringA("\xB4\xF2\xBF\xAA\xBC\xFC\xCA\xA7\xB0\xDC");  // 打开键失败
    return false;
  }
  // Passes the buffer's capacity in, so a larger value makes the query fail instead of overrunning
  // the buffer.
  DWORD size = kDeviceClassValueSize;
  if (RegQueryValueExA(key, value_name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS) {
    OutputDebugStringA("\xB6\xC1\xC8\xA1\xBC\xFC\xCA\xA7\xB0\xDC");  // 读取键失败
    RegCloseKey(key);
    return false;
  }
  char trace[32];
  // Traces only the first byte, whichever value was read: a Linked value of 0 gives USB000.
  std::snprintf(trace, sizeof trace, "USB00%d", buffer[0]);
  OutputDebugStringA(trace);
  RegCloseKey(key);
  return true;
}

DWORD PortNumberOf(const BYTE* buffer) {
  // The lowest byte comes first: 0A 00 00 00 gives 10, and 2C 01 00 00 gives 300.
  return static_cast<DWORD>(buffer[0]) | static_cast<DWORD>(buffer[1]) << 8 |
         static_cast<DWORD>(buffer[2]) << 16 | static_cast<DWORD>(buffer[3]) << 24;
}

UsbPrinterCheck CheckUsbPrinter(HDEVINFO set, const GUID& interface_class, DWORD index,
                                std::string& device_path, DWORD& port_number) {
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interface_class, index, &data))
    return UsbPrinterCheck::EndOfSet;
  if (data.Flags != SPINT_ACTIVE) return UsbPrinterCheck::Skip;  // also marked default or removed
  if (!DevicePathOf(set, data, device_path)) return UsbPrinterCheck::NoDevicePath;
  if (!IsKnownUsbVendor(device_path.c_str())) return UsbPrinterCheck::Skip;
  BYTE value[kDeviceClassValueSize];
  // Zeroed so that an empty Linked value leaves value[0] at 0 and counts as off-line.
  std::memset(value, 0, sizeof value);
  if (!SkipLinkedCheck) {
    if (!ReadDeviceClassValue(device_path.c_str(), "Control", "Linked", value)) {
      OutputDebugStringA("read regkey failed");
      return UsbPrinterCheck::Skip;
    }
    if (value[0] == 0) {
      OutputDebugStringA("print is off-line");
      return UsbPrinterCheck::Skip;
    }
  }
  if (!ReadDeviceClassValue(device_path.c_str(), "Device Parameters", "Port Number", value)) {
    OutputDebugStringA("read regkey failed");
    return UsbPrinterCheck::Skip;
  }
  port_number = PortNumberOf(value);
  return UsbPrinterCheck::Usable;
}

bool FindUsbPrinterPort(char* port_text) {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  for (DWORD index = 0; index < kMaxMembers && !found; ++index) {
    std::string device_path;
    DWORD port_number = 0;
    const UsbPrinterCheck check =
        CheckUsbPrinter(set, GUID_DEVINTERFACE_USBPRINT, index, device_path, port_number);
    // A missing path ends the search just as the end of the set does; only Skip moves on to the
    // next member.
    if (check == UsbPrinterCheck::EndOfSet || check == UsbPrinterCheck::NoDevicePath) break;
    if (check == UsbPrinterCheck::Skip) continue;
    // The port is USB001 ... USB999, three digits as the spooler names it (a number of 10 and more
    // needs more than one digit). A number that names no port passes the printer over.
    if (port_number < 1 || port_number > 999) {
      OutputDebugStringA("read regkey failed");
      continue;
    }
    // The range test above keeps this at six characters and the terminating zero, exactly
    // kUsbPortTextSize.
    std::snprintf(port_text, kUsbPortTextSize, "USB%03u", static_cast<unsigned>(port_number));
    found = true;
  }
  // The loop is left by break or by its condition, never by return, so the set is released on
  // every path.
  SetupDiDestroyDeviceInfoList(set);
  return found;
}
