// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/serial_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/dos_devices.h"
#include "platform/devices/sysfs_attributes.h"
#include "platform/environment.h"

namespace tillkit::devices {
namespace {

namespace fs = std::filesystem;

// A path with its links followed where they exist (the rest kept as written).
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? fs::path(path).lexically_normal().string() : resolved.string();
}

// Where a dosdevices entry leads: a link's target (also when nothing is there now), else the entry.
std::string Target(const std::string& entry) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(entry, ec);
  if (ec) return Resolved(entry);
  return Resolved(
      (target.is_absolute() ? target : fs::path(entry).parent_path() / target).string());
}

// Bus number, then each port on the way: "1-10" sorts after "1-9".
std::vector<unsigned> PlaceKey(const std::string& place) {
  std::vector<unsigned> key{0};
  for (char c : place) {
    if (c >= '0' && c <= '9')
      key.back() = key.back() * 10 + static_cast<unsigned>(c - '0');
    else
      key.push_back(0);
  }
  return key;
}

// The kinds of tty that are serial ports, in the order the map lists them, with the map's name.
struct TtyKind {
  const char* prefix;
  const char* kernel_format;
};
constexpr TtyKind kKinds[] = {{"ttyS", "\\Device\\Serial%u"},
                              {"ttyUSB", "\\Device\\USBSERIAL%03u"},
                              {"ttyACM", "\\Device\\USBSER%03u"}};

// The number after the prefix, or nothing when the name is not prefix + digits.
std::optional<unsigned> Number(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(digits));
}

// The USB device a sysfs device folder lies in: the nearest folder above with idVendor and idProduct.
std::string UsbDeviceOf(fs::path device) {
  for (; !device.empty() && device != device.root_path(); device = device.parent_path()) {
    if (::access((device / "idVendor").c_str(), F_OK) == 0 &&
        ::access((device / "idProduct").c_str(), F_OK) == 0)
      return device.string();
  }
  return {};
}

// comN entry of dosdevices -> where it leads, for every entry that is a COM name.
std::map<unsigned, std::string> ComEntries() {
  std::map<unsigned, std::string> entries;
  const std::string dir = DosDevicesDir();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return entries;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto n = Number(name, "com");
    if (!n || *n < 1 || *n > 256) continue;
    if (entries.count(*n)) continue;  // two spellings of one name: the first found serves
    entries[*n] = Target(dir + "/" + e->d_name);
  }
  ::closedir(d);
  return entries;
}

bool UsableSerial(const std::string& serial) {
  if (serial.empty()) return false;
  return std::all_of(serial.begin(), serial.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != '#' && c != '\\' && c != '&' && c != ',';
  });
}

}  // namespace

std::vector<SerialPortDevice> ScanSerialPorts() {
  const std::string sysfs = EnvOr("TILLKIT_SYSFS", "/sys");
  const std::string devroot = EnvOr("TILLKIT_DEVROOT", "/dev");
  const std::string class_dir = sysfs + "/class/tty";
  struct Found {
    std::size_t kind;
    unsigned number;
    SerialPortDevice port;
  };
  std::vector<Found> found;
  DIR* d = ::opendir(class_dir.c_str());
  if (!d) return {};
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      const auto number = Number(name, kKinds[k].prefix);
      if (!number) continue;
      const std::string tty_dir = class_dir + "/" + name;
      std::error_code ec;
      const fs::path device = fs::canonical(tty_dir + "/device", ec);
      if (ec) break;                                                 // no device behind the tty
      if (k == 0 && ReadAttribute(tty_dir + "/type") == "0") break;  // a placeholder without a UART
      char kernel_name[40];
      std::snprintf(kernel_name, sizeof kernel_name, kKinds[k].kernel_format, *number);
      found.push_back(
          {k,
           *number,
           {name, kernel_name, std::nullopt, k == 0 ? std::string() : UsbDeviceOf(device)}});
      break;
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
  });

  const auto entries = ComEntries();
  std::vector<SerialPortDevice> ports;
  for (Found& f : found) {
    const std::string node = Resolved(devroot + "/" + f.port.tty);
    for (const auto& [n, target] : entries) {
      if (target == node) {
        f.port.com_name = "COM" + std::to_string(n);
        break;
      }
    }
    if (!f.port.com_name && f.kind == 0 && !entries.count(f.number + 1))
      f.port.com_name = "COM" + std::to_string(f.number + 1);
    ports.push_back(std::move(f.port));
  }
  return ports;
}

std::string UsbDevice::InstanceName() const { return serial.empty() ? "&" + place : serial; }

std::vector<UsbDevice> FindUsbDevices(unsigned vendor, unsigned product) {
  const std::string dir = EnvOr("TILLKIT_SYSFS", "/sys") + "/bus/usb/devices";
  std::vector<UsbDevice> devices;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return devices;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    // Devices are "bus-port[.port]"; interfaces carry a colon, root hubs are "usbN".
    if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos ||
        name.find('-') == std::string::npos)
      continue;
    std::error_code ec;
    const fs::path folder = fs::canonical(dir + "/" + name, ec);
    if (ec) continue;
    const auto v = NumberAttribute(folder.string() + "/idVendor", 16);
    const auto p = NumberAttribute(folder.string() + "/idProduct", 16);
    if (v != vendor || p != product) continue;
    UsbDevice device;
    device.dir = folder.string();
    device.place = name;
    device.vendor = *v;
    device.product = *p;
    const std::string serial = ReadAttribute(device.dir + "/serial").value_or("");
    if (UsableSerial(serial)) device.serial = serial;
    devices.push_back(std::move(device));
  }
  std::sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
    return PlaceKey(a.place) < PlaceKey(b.place);
  });
  return devices;
}

}  // namespace tillkit::devices
