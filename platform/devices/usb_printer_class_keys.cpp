// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/usb_printer_class_keys.h"

#include <unistd.h>

#include <algorithm>

#include "platform/devices/usb_port_numbers.h"
#include "platform/devices/usb_printers.h"
#include "platform/registry/reg_name.h"
#include "platform/win_types.h"

namespace tillkit::devices {
namespace {

using registry::KeyPath;
using registry::NamesEqual;
using registry::RegKey;

// An interface key's name: the interface path with every backslash turned into "#".
std::string KeyNameOf(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '#');
  return path;
}

// REG_SZ data carries its closing NUL as part of the value, so it is added to the string's own
// length.
std::string Text(const std::string& text) { return text + '\0'; }
std::string Dword(DWORD value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// One interface as its keys show it: attached now, or only remembered by its port number.
struct Interface {
  std::string instance_id;
  std::string device_path;
  std::optional<UsbPrinter> attached;
  std::optional<unsigned> remembered_port;

  // Looks at the file system on each call, so a node removed while the printer stays attached
  // shows at once.
  bool Linked() const { return attached && ::access(attached->DeviceNode().c_str(), F_OK) == 0; }
  // For an attached printer this may give a number and write it to the registry; a remembered one
  // just reports what was stored.
  std::optional<unsigned> PortNumber() const {
    return attached ? UsbPortNumberOf(*attached) : remembered_port;
  }
};

std::optional<Interface> FindInterface(const std::string& key_name) {
  // The key name of an interface path begins "##?#"; the path has no backslash after "\\?\".
  if (key_name.size() < 5 || key_name.compare(0, 4, "##?#") != 0) return std::nullopt;
  if (auto printer = FindUsbPrinter("\\\\?\\" + key_name.substr(4))) {
    // Braces evaluate from left to right, so the id and path are read before the printer is moved
    // away. Keep this order.
    return Interface{printer->InstanceId(), printer->DevicePath(), std::move(printer),
                     std::nullopt};
  }
  for (const auto& [instance_id, number] : KnownUsbPortNumbers()) {
    const std::string path = DevicePathOfInstance(instance_id);
    if (NamesEqual(KeyNameOf(path), key_name))
      return Interface{instance_id, path, std::nullopt, number};
  }
  return std::nullopt;
}

// The keys below an interface key: "#", "#\Control", "#\Device Parameters".
bool IsInterfaceSubkey(const KeyPath& below) {
  // A single name passes unchecked here; whether it names an interface is for FindInterface to
  // say.
  if (below.size() == 1) return true;
  if (below[1] != "#") return false;
  return below.size() == 2 || (below.size() == 3 && (NamesEqual(below[2], "Control") ||
                                                     NamesEqual(below[2], "Device Parameters")));
}

// Answers for the class key and what lies below it. `below` is the path under the class key: empty
// for the key itself, then the interface name, "#", and "Control" or "Device Parameters". The
// source keeps no state and looks the printers up again for each question, so attaching or
// unplugging shows at the next read.
class UsbPrinterClassSource : public registry::LiveKeySource {
 public:
  bool Exists(const KeyPath& below) override {
    return below.empty() ||
           (below.size() <= 3 && IsInterfaceSubkey(below) && FindInterface(below[0]));
  }

  std::unique_ptr<RegKey> Read(const KeyPath& below) override {
    auto key = std::make_unique<RegKey>(below.empty() ? "" : below.back());
    if (below.empty()) {
      for (const UsbPrinter& printer : ScanUsbPrinters())
        key->AddSubkey(KeyNameOf(printer.DevicePath()));
      // Adds the printers that are away; one that is attached and holds a number is named by both
      // loops.
      for (const auto& [instance_id, number] : KnownUsbPortNumbers()) {
        key->AddSubkey(KeyNameOf(DevicePathOfInstance(instance_id)));
      }
      return key;
    }
    if (below.size() > 3 || !IsInterfaceSubkey(below)) return nullptr;
    // Looked up again even if Exists was asked before, because the printer may have gone in
    // between; nullptr then says there is no key.
    const auto found = FindInterface(below[0]);
    if (!found) return nullptr;
    const Interface& iface = *found;
    if (below.size() == 1) {
      key->SetValue("DeviceInstance", REG_SZ, Text(iface.instance_id));
      key->AddSubkey("#");
    } else if (below.size() == 2) {
      key->SetValue("SymbolicLink", REG_SZ, Text(iface.device_path));
      key->AddSubkey("Control");
      key->AddSubkey("Device Parameters");
    } else if (NamesEqual(below[2], "Control")) {
      key->SetValue("Linked", REG_DWORD, Dword(iface.Linked() ? 1 : 0));
    } else {
      // Reading this key is what numbers a new printer. With no number to give, the value is left
      // out rather than written as 0.
      if (const auto number = iface.PortNumber())
        key->SetValue("Port Number", REG_DWORD, Dword(*number));
      key->SetValue("Base Name", REG_SZ, Text("USB"));
    }
    return key;
  }
};

}  // namespace

std::shared_ptr<registry::LiveKeySource> UsbPrinterClassKeys() {
  return std::make_shared<UsbPrinterClassSource>();
}

}  // namespace tillkit::devices
