// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/usb_printers.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/devices/sysfs_attributes.h"
#include "platform/environment.h"

namespace tillkit::devices {
namespace {

// A serial number that can name the device: printable ASCII without the characters that separate
// the parts of an instance id or an interface path.
bool UsableSerial(const std::string& serial) {
  if (serial.empty()) return false;
  return std::all_of(serial.begin(), serial.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != '#' && c != '\\' && c != '&' && c != ',';
  });
}

// The parent folder of a path and its last name.
std::string_view Parent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}
std::string_view LastName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A path with "." and ".." resolved by its text (sysfs links are relative paths through real folders).
std::string Normal(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto part : parts) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

// The interface folder of usbmisc/lpN: the class link points at <interface>/usbmisc/lpN (older kernels
// keep a class folder whose device link names the interface).
std::optional<std::string> InterfaceFolderOf(const std::string& class_dir,
                                             const std::string& lp_name) {
  const std::string entry = class_dir + "/" + lp_name;
  if (auto target = ReadLink(entry)) {
    const std::string class_device =
        Normal(target->front() == '/' ? *target : class_dir + "/" + *target);
    if (LastName(Parent(class_device)) != "usbmisc") return std::nullopt;
    return std::string(Parent(Parent(class_device)));
  }
  auto device = ReadLink(entry + "/device");
  if (!device) return std::nullopt;
  return Normal(device->front() == '/' ? *device : entry + "/" + *device);
}

std::optional<unsigned> DevnumOf(const std::string& interface_dir) {
  return NumberAttribute(std::string(Parent(interface_dir)) + "/devnum", 10);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Names a printer: its instance id from its ids and its serial number, or its place when it has none.
void Name(UsbPrinter& printer) {
  char ids[40];
  if (printer.composite) {
    std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X&MI_%02X\\", printer.vendor,
                  printer.product, printer.interface_number & 0xFF);
  } else {
    std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", printer.vendor, printer.product);
  }
  printer.instance_id = ids + (printer.serial.empty() ? "&" + printer.place : printer.serial);
  printer.device_path = DevicePathOfInstance(printer.instance_id);
}

// Reads what a printer is from its interface folder (name "1-1.4:1.0") and the device folder above it.
std::optional<UsbPrinter> ReadPrinter(const std::string& interface_dir, unsigned devnum) {
  const std::string name(LastName(interface_dir));
  const auto colon = name.find(':');
  const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || dot == std::string::npos) return std::nullopt;
  UsbPrinter printer;
  printer.interface_dir = interface_dir;
  printer.place = name.substr(0, colon);
  const std::string device_dir(Parent(interface_dir));
  if (LastName(device_dir) != printer.place) return std::nullopt;

  if (NumberAttribute(interface_dir + "/bInterfaceClass", 16) != 7u) return std::nullopt;
  const auto driver = ReadLink(interface_dir + "/driver");
  if (!driver || LastName(*driver) != "usblp") return std::nullopt;
  const auto number = ParseNumber(std::string(name.substr(dot + 1)), 10);
  const auto vendor = NumberAttribute(device_dir + "/idVendor", 16);
  const auto product = NumberAttribute(device_dir + "/idProduct", 16);
  if (!number || !vendor || !product) return std::nullopt;
  printer.interface_number = static_cast<int>(*number);
  printer.vendor = *vendor & 0xFFFF;
  printer.product = *product & 0xFFFF;
  const std::string serial = ReadAttribute(device_dir + "/serial").value_or("");
  if (UsableSerial(serial)) printer.serial = serial;
  printer.composite = NumberAttribute(device_dir + "/bNumInterfaces", 10).value_or(1) > 1;
  printer.devnum = devnum;
  Name(printer);
  return printer;
}

// Bus number, then each port on the way: "1-1.10" sorts after "1-1.9".
std::vector<unsigned> PlaceKey(const std::string& place) {
  std::vector<unsigned> key;
  unsigned value = 0;
  for (char c : place) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<unsigned>(c - '0');
    } else {
      key.push_back(value);
      value = 0;
    }
  }
  key.push_back(value);
  return key;
}

// What the last scans found, so that a printer still attached is not read again at every look: the
// 500 ms port poll asks for the printers all the time. An entry of the class folder stands for the
// same attachment as long as its inode and its link do (sysfs numbers its nodes anew for every device;
// a tree of plain files, as in tests, may give a freed inode number to the next entry, so the link to
// the device's folder is compared too). When an
// entry is new, or a printer asked for by its path is not where the last scan saw it, the entries are
// read again, and a printer's attributes are read again unless its interface folder and its address
// on the bus (new at every attachment) are those seen before.
class Scanner {
 public:
  std::vector<UsbPrinter> Scan() {
    std::lock_guard lock(mutex_);
    return ScanLocked(false);
  }

  std::optional<UsbPrinter> Find(std::string_view device_path) {
    std::lock_guard lock(mutex_);
    if (sysfs_ == EnvOr("TILLKIT_SYSFS", "/sys")) {
      for (const UsbPrinter& printer : last_) {
        if (SamePath(printer.DevicePath(), device_path) && StillAttached(printer)) return printer;
      }
    }
    for (const UsbPrinter& printer : ScanLocked(true)) {
      if (SamePath(printer.DevicePath(), device_path)) return printer;
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    ino_t inode = 0;
    std::string link;  // where the class entry points: the interface's folder
    std::string interface_dir;
    unsigned devnum = 0;
    std::optional<UsbPrinter> printer;  // nothing: the entry is no printer
  };

  static bool SamePath(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
  }

  // The printer's class entry is the one the last scan saw (same node: same attachment).
  bool StillAttached(const UsbPrinter& printer) const {
    const auto known = known_.find(printer.lp_name);
    struct stat entry {};
    const std::string path = sysfs_ + "/class/usbmisc/" + printer.lp_name;
    return known != known_.end() && known->second.interface_dir == printer.interface_dir &&
           ::lstat(path.c_str(), &entry) == 0 && entry.st_ino == known->second.inode &&
           LinkOf(path) == known->second.link;
  }

  static std::string LinkOf(const std::string& path) { return ReadLink(path).value_or(""); }

  // The entry of lp_name now: reused from the last scan when unchanged (`changed` left alone), else
  // read (`changed` set).
  std::optional<Entry> Look(const std::string& class_dir, const std::string& lp_name, ino_t inode,
                            bool thorough, bool& changed) {
    const auto known = known_.find(lp_name);
    std::string link = LinkOf(class_dir + "/" + lp_name);
    if (!thorough && known != known_.end() && known->second.inode == inode &&
        known->second.link == link) {
      return known->second;
    }
    changed = true;
    Entry entry;
    entry.inode = inode;
    entry.link = std::move(link);
    auto interface_dir = InterfaceFolderOf(class_dir, lp_name);
    const auto devnum = interface_dir ? DevnumOf(*interface_dir) : std::nullopt;
    if (!devnum) return std::nullopt;  // unplugged while we looked
    entry.interface_dir = std::move(*interface_dir);
    entry.devnum = *devnum;
    if (known != known_.end() && known->second.interface_dir == entry.interface_dir &&
        known->second.devnum == entry.devnum) {
      entry.printer = known->second.printer;
    } else {
      entry.printer = ReadPrinter(entry.interface_dir, entry.devnum);
    }
    if (entry.printer) entry.printer->lp_name = lp_name;
    return entry;
  }

  std::vector<UsbPrinter> ScanLocked(bool thorough) {
    const std::string sysfs = EnvOr("TILLKIT_SYSFS", "/sys");
    const std::string class_dir = sysfs + "/class/usbmisc";
    if (sysfs != sysfs_) {
      known_.clear();
      last_.clear();
      sysfs_ = sysfs;
    }
    std::vector<UsbPrinter> found;
    std::unordered_map<std::string, Entry> seen;
    bool changed = false;
    if (DIR* dir = ::opendir(class_dir.c_str())) {
      while (const dirent* item = ::readdir(dir)) {
        const std::string lp_name = item->d_name;
        if (lp_name.size() < 3 || lp_name.compare(0, 2, "lp") != 0 ||
            lp_name.find_first_not_of("0123456789", 2) != std::string::npos) {
          continue;
        }
        auto entry = Look(class_dir, lp_name, item->d_ino, thorough, changed);
        if (!entry) {
          changed = true;
          continue;
        }
        if (entry->printer) found.push_back(*entry->printer);
        seen.emplace(lp_name, std::move(*entry));
      }
      ::closedir(dir);
    }
    changed = changed || seen.size() != known_.size();
    known_ = std::move(seen);
    if (!changed) return last_;  // the same printers as last time, already in order and named
    std::sort(found.begin(), found.end(), [](const UsbPrinter& a, const UsbPrinter& b) {
      const auto ka = PlaceKey(a.place), kb = PlaceKey(b.place);
      return ka != kb ? ka < kb : a.interface_number < b.interface_number;
    });
    NameTwinsByPlace(found);
    last_ = found;
    return found;
  }

  // Cheap printers often carry one serial number for the whole series: printers that would share an
  // instance id are named by their places instead, so each keeps a name (and a port) of its own.
  static void NameTwinsByPlace(std::vector<UsbPrinter>& printers) {
    std::map<std::string, int> count;
    for (const auto& p : printers) ++count[p.InstanceId()];
    for (auto& p : printers) {
      if (!p.serial.empty() && count[p.InstanceId()] > 1) {
        p.serial.clear();
        Name(p);
      }
    }
  }

  std::mutex mutex_;
  std::string sysfs_;
  std::unordered_map<std::string, Entry> known_;  // by lp name
  std::vector<UsbPrinter> last_;                  // what the last scan found
};

Scanner& TheScanner() {
  static Scanner scanner;
  return scanner;
}

}  // namespace

std::string UsbPrinter::DeviceNode() const {
  return EnvOr("TILLKIT_DEVROOT", "/dev") + "/usb/" + lp_name;
}

std::string DevicePathOfInstance(std::string_view instance_id) {
  std::string path =
      "\\\\?\\" + Lower(std::string(instance_id)) + "#" + std::string(kUsbPrintInterfaceClass);
  std::replace(path.begin() + 4, path.end(), '\\', '#');
  return path;
}

std::vector<UsbPrinter> ScanUsbPrinters() { return TheScanner().Scan(); }

std::optional<UsbPrinter> FindUsbPrinter(std::string_view device_path) {
  return TheScanner().Find(device_path);
}

}  // namespace tillkit::devices
