// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/usb_port_numbers.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "platform/environment.h"
#include "platform/registry.h"

namespace tillkit::devices {
namespace {

// Gives each printer a lasting port number kept in the registry, and finds numbers and device
// nodes from it. UsbPortNumberOf first looks without a lock; only a printer without a valid number
// goes on to GiveNumber, which takes the lock file, looks again and stores the lowest free number.
// Values of the wrong type or outside 1 to 999 count as absent throughout.
std::optional<unsigned> StoredNumber(HKEY key, const std::string& instance_id) {
  DWORD type = 0, number = 0, size = sizeof number;
  if (RegQueryValueExA(key, instance_id.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&number),
                       &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof number || number < 1 || number > kMaxUsbPortNumber) {
    return std::nullopt;
  }
  return number;
}

// Holds the lock under which numbers are given, for the life of the object.
class NumberingLock {
 public:
  NumberingLock() {
    // An error here needs no handling: if the folder is missing, the open below fails and held()
    // is false.
    std::error_code ignored;
    std::filesystem::create_directories(RegistryDir(), ignored);
    fd_ = ::open((RegistryDir() + "/UsbPrinterPorts.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                 0666);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NumberingLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  // A copy would close the same descriptor a second time and could let the lock go early.
  NumberingLock(const NumberingLock&) = delete;
  NumberingLock& operator=(const NumberingLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::optional<unsigned> GiveNumber(const std::string& instance_id) {
  // Declared before the key is opened and released on return, so the look, the choice and the
  // write all happen under one lock.
  NumberingLock lock;
  if (!lock.held()) return std::nullopt;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUsbPortNumbersKey, 0, nullptr, 0,
                      KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Another process may have numbered the printer since we looked.
  std::optional<unsigned> number = StoredNumber(key, instance_id);
  if (!number) {
    std::set<unsigned> taken;
    // This includes printers that are away, so their numbers are not given to others.
    for (const auto& [id, n] : KnownUsbPortNumbers()) taken.insert(n);
    // With 1 and 3 taken this stops at 2; with all 999 taken `number` stays empty.
    for (unsigned n = 1; n <= kMaxUsbPortNumber && !number; ++n) {
      if (!taken.count(n)) number = n;
    }
    const DWORD value = number.value_or(0);
    if (number &&
        RegSetValueExA(key, instance_id.c_str(), 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&value), sizeof value) != ERROR_SUCCESS) {
      // A number that was not stored must not be returned, since the next printer could be given
      // the same one.
      number.reset();
    }
  }
  RegCloseKey(key);
  return number;
}

}  // namespace

std::optional<unsigned> UsbPortNumberOf(const UsbPrinter& printer) {
  const std::string id = printer.InstanceId();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsbPortNumbersKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    const auto number = StoredNumber(key, id);
    RegCloseKey(key);
    if (number) return number;
  }
  return GiveNumber(id);
}

std::vector<std::pair<std::string, unsigned>> KnownUsbPortNumbers() {
  std::vector<std::pair<std::string, unsigned>> known;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsbPortNumbersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return known;
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD name_size = sizeof name, type = 0, number = 0, size = sizeof number;
    const LONG status = RegEnumValueA(key, i, name, &name_size, nullptr, &type,
                                      reinterpret_cast<LPBYTE>(&number), &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof number || number < 1 ||
        number > kMaxUsbPortNumber) {
      // One bad value is passed over without ending the list, and the number in it does not count
      // as taken.
      continue;
    }
    known.emplace_back(std::string(name, name_size), number);
  }
  RegCloseKey(key);
  return known;
}

std::optional<std::string> DeviceNodeOfUsbPort(unsigned number) {
  for (const UsbPrinter& printer : ScanUsbPrinters()) {
    // Asking may give a number to an attached printer that had none, so this lookup can write to
    // the registry.
    if (UsbPortNumberOf(printer) == number) return printer.DeviceNode();
  }
  return std::nullopt;
}

std::optional<unsigned> ParseUsbPortName(const std::string& port_name) {
  // The fixed length demands three digits, which also caps the result at 999: "usb010" gives 10,
  // "USB1" nothing.
  if (port_name.size() != 6 || ::strncasecmp(port_name.c_str(), "USB", 3) != 0) return std::nullopt;
  unsigned number = 0;
  for (std::size_t i = 3; i < 6; ++i) {
    if (port_name[i] < '0' || port_name[i] > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(port_name[i] - '0');
  }
  if (number < 1) return std::nullopt;
  return number;
}

}  // namespace tillkit::devices
