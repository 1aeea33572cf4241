// SPDX-License-Identifier: Apache-2.0
#include "opos/control/device_lookup.h"

#include "platform/registry.h"
#include "platform/system.h"

namespace opos {
namespace {

// Resolves a device name to its registry key and the ProgID stored there, and lists the aliases of
// a class. Both lookups build the class key path first, which depends on whether the process runs
// under WOW64, then open keys through a small owner that closes them on scope exit. FindDevice
// tries an alias value and falls back to a subkey of the same name, while ListDevices walks only
// the alias values, so a device without an alias can be opened but is not listed. IsWow64Process
// is fetched at run time, and its absence counts as not WOW64.
bool RunsUnderWow64() {
  auto is_wow64_process = reinterpret_cast<LPFN_ISWOW64PROCESS>(
      GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process"));
  BOOL flag = FALSE;
  return is_wow64_process && is_wow64_process(GetCurrentProcess(), &flag) && flag;
}

class Key {
 public:
  // A failed open leaves the key null instead of throwing, so callers test get() before they rely
  // on it.
  Key(HKEY parent, const std::string& path) {
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // Two owners of one HKEY would close it twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

  // A string value (name "" is the default value), or false.
  bool String(const std::string& name, std::string& out) const {
    char buffer[256] = {};
    // One byte is held back so that data stored without a terminator still ends in the buffer's
    // zero fill. A value longer than 255 bytes does not fit and reads as false.
    DWORD size = sizeof buffer - 1, type = 0;
    if (!key_ ||
        RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer),
                         &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return false;
    }
    out = buffer;
    return true;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::string ClassKey(const std::string& device_class) {
  return (RunsUnderWow64() ? "SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\"
                           : "SOFTWARE\\OLEforRetail\\ServiceOPOS\\") +
         device_class;
}

Status FindDevice(const std::string& device_class, const std::string& ldn, DeviceLocation& location,
                  std::string& detail) {
  const std::string class_key = ClassKey(device_class);
  Key classes(HKEY_LOCAL_MACHINE, class_key);
  if (!classes.get()) {
    detail = "there is no " + device_class + " class key " + class_key;
    return Status::Error(OPOS_E_NOEXIST);
  }
  std::string key_name;
  // An alias names a key below the class key, never a path: data with a backslash names nothing.
  if (ldn.empty() || !classes.String(ldn, key_name) || key_name.empty() ||
      key_name.find('\\') != std::string::npos) {
    // No alias of that name: a device key of the LDN's own name serves as well.
    key_name = ldn;
    Key direct(classes.get(), ldn);
    // An empty subkey name opens the class key itself and a backslash leads to a deeper key, so
    // both are refused even if the open above succeeded.
    if (ldn.empty() || ldn.find('\\') != std::string::npos || !direct.get()) {
      detail = "the " + device_class + " class has no device \"" + ldn + "\"";
      return Status::Error(OPOS_E_NOEXIST);
    }
  }
  // An alias whose key is gone ends here; it does not fall back to a key of the LDN's own name.
  Key device(classes.get(), key_name);
  if (!device.get()) {
    detail = "the device key " + key_name + " of \"" + ldn + "\" is missing";
    return Status::Error(OPOS_E_NOEXIST);
  }
  location.key_path = class_key + "\\" + key_name;
  if (!device.String("", location.prog_id) || location.prog_id.empty()) {
    detail = "the device key " + key_name + " names no service object";
    return Status::Error(OPOS_E_NOSERVICE);
  }
  return Status::Ok();
}

std::vector<DeviceAlias> ListDevices(const std::string& device_class) {
  std::vector<DeviceAlias> devices;
  const std::string class_key = ClassKey(device_class);
  Key classes(HKEY_LOCAL_MACHINE, class_key);
  if (!classes.get()) return devices;
  for (DWORD i = 0;; ++i) {
    char name[256] = {};
    char data[256] = {};
    // Both sizes are overwritten by the call with the lengths it found, so they are set afresh on
    // each pass.
    DWORD name_size = sizeof name - 1, data_size = sizeof data - 1, type = 0;
    const LONG result = RegEnumValueA(classes.get(), i, name, &name_size, nullptr, &type,
                                      reinterpret_cast<LPBYTE>(data), &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || name_size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ))
      continue;
    const std::string key_name(data);
    if (key_name.empty() || key_name.find('\\') != std::string::npos) continue;
    Key device(classes.get(), key_name);
    if (device.get())
      devices.push_back({std::string(name, name_size), class_key + "\\" + key_name});
  }
  return devices;
}

}  // namespace opos
