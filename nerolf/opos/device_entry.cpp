// SPDX-License-Identifier: Apache-2.0
#include "nerolf/opos/device_entry.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nerolf/opos/device_list.h"
#include "nerolf/opos/registry_key.h"
#include "nerolf/opos/store_change.h"
#include "platform/registry.h"
#include "platform/registry/reg_name.h"

namespace {

// The longest text after a port's three-letter prefix: "255.255.255.255".
constexpr std::size_t kMaxPortRest = 15;

std::string NetText(const std::array<std::uint8_t, 4>& a) {
  char text[24];
  std::snprintf(text, sizeof text, "IP_%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

constexpr const char* kNoAddress = "IP_0.0.0.0";

}  // namespace

OutcomeMessage MessageOf(AddOutcome outcome) {
  switch (outcome) {
    case AddOutcome::LdnMissing: return {"Please input the LDN\xA3\xA1", true};
    case AddOutcome::LdnTooLong:
      return {"The LDN is too long: at most 49 bytes of GBK text (a Chinese character takes 2)!",
              true};
    case AddOutcome::AddressMissing: return {"Please input the Ipaddress!", true};
    case AddOutcome::LdnExists: return {"The LDN already exists,replace the LDN!", false};
    case AddOutcome::PortExists: return {"The Port already exists,replace the port!", false};
    case AddOutcome::Added: return {"Add success\xA3\xA1", true};
    case AddOutcome::AddFailed: return {"Add failed\xA3\xA1", false};
  }
  return {"", false};
}

OutcomeMessage MessageOf(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::NotFound:
    case UpdateOutcome::ConfigFailed: return {"Config Errror", false};
    case UpdateOutcome::AddressMissing: return {"Please input the Ipaddress!", true};
    case UpdateOutcome::PortExists: return {"The Port already exists,replace the port!", false};
    case UpdateOutcome::Updated: return {"Config success!", true};
    case UpdateOutcome::Unchanged: return {"", false};
  }
  return {"", false};
}

std::string PortText(const PortChoice& port) {
  switch (port.kind) {
    case PortKind::Net: return NetText(port.address);
    case PortKind::Lpt: return "LPT" + std::to_string(port.number);
    case PortKind::Com: return "COM" + std::to_string(port.number);
  }
  return {};
}

bool WriteEntry(const DeviceEntry& entry) {
  const DeviceNode* node = DeviceList.tail();
  if (!node) return false;
  const std::string class_path = ClassKeyPath(static_cast<DeviceClass>(node->class_flag));
  // Alias and device key are one change: other programs see the whole entry or none of it, and a
  // crash or a full disk leaves none.
  StoreChange change;
  if (!change.ok()) return false;
  {
    CRegistry alias(HKEY_LOCAL_MACHINE);
    if (!alias.Open(class_path) || !alias.WriteString(entry.LDN, entry.DeviceName)) return false;
    alias.Close();
  }
  CRegistry device(HKEY_LOCAL_MACHINE);
  if (!device.Open(class_path) || !device.CreateKey(entry.DeviceName)) return false;
  bool ok = true;
  ok &= device.WriteString("", entry.ProgID);
  ok &= device.WriteDword("BaudRate", entry.BaudRate);
  ok &= device.WriteDword("BitLength", entry.BitLength);
  ok &= device.WriteString("Description", entry.Description);
  ok &= device.WriteString("DeviceCldass", entry.DeviceCldass);
  ok &= device.WriteString("DeviceDesc", entry.DeviceDesc);
  ok &= device.WriteString("DeviceName", entry.DeviceName);
  ok &= device.WriteDword("FastSynch", entry.FastSynch);
  ok &= device.WriteDword("HandShake", entry.HandShake);
  ok &= device.WriteDword("InputBuf", entry.InputBuf);
  ok &= device.WriteDword("InputSleep", entry.InputSleep);
  ok &= device.WriteString("LDN", entry.LDN);
  ok &= device.WriteDword("Out_Interval", entry.Out_Interval);
  ok &= device.WriteDword("OutputBuf", entry.OutputBuf);
  ok &= device.WriteDword("Parity", entry.Parity);
  ok &= device.WriteString("Port", entry.Port);
  ok &= device.WriteDword("Stop", entry.Stop);
  ok &= device.WriteDword("Timeout", entry.Timeout);
  ok &= device.WriteString("Version", entry.Version);
  device.Close();
  return ok && change.Commit();
}

AddOutcome AddEntry(const std::string& ldn, DeviceClass device_class, const PortChoice& port,
                    int baud_position, int parity_position) {
  if (ldn.empty()) return AddOutcome::LdnMissing;
  // The list keeps an LDN in a 50-byte field: a longer one is refused before anything changes.
  if (ldn.size() > kMaxNameLength) return AddOutcome::LdnTooLong;
  DeviceEntry entry;
  entry.LDN = ldn;
  entry.Port = PortText(port);
  if (port.kind == PortKind::Net && entry.Port == kNoAddress) return AddOutcome::AddressMissing;
  if (port.kind == PortKind::Com) {
    entry.BaudRate = baud_position;
    entry.Parity = parity_position;
    entry.BitLength = 8;
    entry.Stop = 1;
    entry.HandShake = 0;
  }
  // The key name and the clashes are decided on the store as it is now, under its lock, and the
  // entry is written before another program can change it: two programs adding at once never share
  // a device key, an LDN or a port.
  StoreChange change;
  entry.DeviceName = NextKeyName(device_class);
  if (LdnTaken(ldn)) return AddOutcome::LdnExists;
  if (PortInUse(entry.Port)) return AddOutcome::PortExists;
  AppendNode(entry.LDN, entry.DeviceName, static_cast<int>(device_class));
  return WriteEntry(entry) && change.Commit() ? AddOutcome::Added : AddOutcome::AddFailed;
}

UpdateOutcome UpdatePort(const std::string& ldn, const PortChoice& port, int baud_position,
                         int parity_position) {
  const DeviceNode* node = FindByLdn(ldn);
  if (!node) return UpdateOutcome::NotFound;
  const auto path = DeviceKeyPath(*node);
  if (!path) return UpdateOutcome::ConfigFailed;
  // Port, Parity and BaudRate change together, after the port clash was decided on the store as it is.
  StoreChange change;
  CRegistry device(HKEY_LOCAL_MACHINE);
  const bool opened = device.Open(*path);
  std::string current;
  if (opened && !device.ReadString("Port", current)) current.clear();
  const std::string text = PortText(port);
  bool written = false;
  switch (port.kind) {
    case PortKind::Net:
    case PortKind::Lpt:
      if (port.kind == PortKind::Net && text == kNoAddress) return UpdateOutcome::AddressMissing;
      if (text == current) return UpdateOutcome::Unchanged;
      if (PortInUse(text)) return UpdateOutcome::PortExists;
      written = device.WriteString("Port", text);
      break;
    case PortKind::Com:
      if (text != current && PortInUse(text)) return UpdateOutcome::PortExists;
      written = device.WriteString("Port", text);
      written &= device.WriteDword("Parity", parity_position);
      written &= device.WriteDword("BaudRate", baud_position);
      break;
  }
  device.Close();
  return opened && written && change.Commit() ? UpdateOutcome::Updated
                                              : UpdateOutcome::ConfigFailed;
}

bool RemoveEntry(const std::string& ldn) {
  DeviceNode* node = FindByLdn(ldn);
  // An entry whose key name is not one key name is refused whole: its key cannot be told apart from
  // the class key or another entry's key.
  if (!node || !DeviceKeyPath(*node)) return false;
  const std::string class_path = ClassKeyPath(static_cast<DeviceClass>(node->class_flag));
  StoreChange change;
  if (!change.ok()) return false;
  {
    // An alias that is already gone (or whose class key is) counts as removed; a store that refuses
    // the deletion keeps the entry, in the store and in the list.
    CRegistry alias(HKEY_LOCAL_MACHINE);
    if (!alias.Open(class_path)) {
      if (alias.LastStatus() != ERROR_FILE_NOT_FOUND) return false;
    } else if (!alias.DeleteValue(node->ldn) && alias.LastStatus() != ERROR_FILE_NOT_FOUND) {
      return false;
    }
  }
  // Another program may have removed this entry and given its key name to a new one since start-up:
  // a key that an alias of the store still names belongs to that entry and stays.
  bool named_by_another = false;
  for (const StoreAlias& alias : StoreAliases()) {
    named_by_another |= alias.device_class == static_cast<DeviceClass>(node->class_flag) &&
                        tillkit::registry::NamesEqual(alias.key_name, node->key_name);
  }
  if (!named_by_another) SHDeleteKeyA(HKEY_LOCAL_MACHINE, DeviceKeyPath(*node)->c_str());
  if (!change.Commit()) return false;
  DeviceList.Remove(node);
  return true;
}

std::optional<PortChoice> ParsePort(const std::string& text) {
  if (text.size() < 3) return std::nullopt;
  const std::string prefix = text.substr(0, 3);
  const std::string rest = text.substr(3);
  PortChoice port;
  if (prefix == "COM" || prefix == "LPT") {
    port.kind = prefix == "COM" ? PortKind::Com : PortKind::Lpt;
    port.number = std::atoi(rest.c_str());
    return port;
  }
  if (prefix == "IP_") {
    port.kind = PortKind::Net;
    // A text longer than the longest address is no address; inet_addr gives INADDR_NONE, which reads
    // as 255.255.255.255 like every other invalid text.
    const in_addr_t address = rest.size() > kMaxPortRest ? INADDR_NONE : inet_addr(rest.c_str());
    std::memcpy(port.address.data(), &address, 4);  // network order: the octets in order
    return port;
  }
  return std::nullopt;
}

std::optional<PortSettings> ReadPortSettings(const std::string& ldn) {
  const DeviceNode* node = FindByLdn(ldn);
  const auto path = node ? DeviceKeyPath(*node) : std::nullopt;
  if (!path) return std::nullopt;
  CRegistry device(HKEY_LOCAL_MACHINE);
  std::string stored;
  if (!device.Open(*path) || !device.ReadString("Port", stored)) return std::nullopt;
  PortSettings settings;
  settings.port = ParsePort(stored);
  if (settings.port && settings.port->kind == PortKind::Com) {
    DWORD baud = 0, parity = 0;
    if (device.ReadDword("BaudRate", baud)) settings.baud_position = static_cast<int>(baud);
    if (device.ReadDword("Parity", parity)) settings.parity_position = static_cast<int>(parity);
  }
  device.Close();
  return settings;
}
