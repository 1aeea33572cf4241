// SPDX-License-Identifier: Apache-2.0
#include "nerolf/entry_state.h"

#include <iterator>

#include "nerolf/arguments.h"
#include "nerolf/opos/registry_key.h"
#include "platform/ansi_text.h"
#include "platform/registry.h"

namespace nerolf {
namespace {

// The optional values of the device key, in the rules' order.
std::vector<EntryValue> ReadValues(HKEY key) {
  std::vector<EntryValue> out;
  for (const opos::DeviceValueRule& rule : opos::kDeviceValueRules) {
    char buffer[256] = {};
    // One byte is held back, so at most 255 bytes are read and the zeroed buffer keeps a
    // terminator.
    DWORD size = sizeof buffer - 1, type = 0;
    const LONG status =
        RegQueryValueExA(key, rule.name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    // An absent value gets no element at all, which keeps it apart from one that is present but
    // unusable.
    if (status == ERROR_FILE_NOT_FOUND) continue;
    EntryValue value;
    // Points into kDeviceValueRules instead of copying the rule; EntryValue's operator== compares
    // these pointers.
    value.rule = &rule;
    if (status != ERROR_SUCCESS) {
      value.usable = false;  // too long for the service object's buffer, or unreadable
    } else if (rule.type == opos::DeviceValueType::kDword && type == REG_DWORD && size == 4) {
      // The four bytes are taken as a signed number, so a stored 0xFFFFFFFF reads as -1.
      std::int32_t number = 0;
      std::memcpy(&number, buffer, 4);
      value.number = number;
    } else if (rule.type == opos::DeviceValueType::kText &&
               (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // The registry's size may count the terminator: "abc" stored in 4 bytes becomes a text of 3.
      value.text = std::string(buffer, strnlen(buffer, size));
    } else {
      value.usable = false;
      // Data of the wrong type keeps its bytes at full size, so that a listing can still show what
      // is stored.
      value.text = std::string(buffer, size);
    }
    out.push_back(value);
  }
  return out;
}

}  // namespace

std::optional<PortChoice> CommandLinePort(const std::string& stored) {
  const auto port = ParsePort(stored);
  // The round trip accepts only the canonical spelling: the parsed port, written out again, must
  // equal the stored text.
  if (!port || PortText(*port) != stored) return std::nullopt;
  // Serial ports are limited to 1 to 16 and, below, parallel ports to 1 to 3; other kinds pass on
  // the round trip alone.
  if (port->kind == PortKind::Com && (port->number < 1 || port->number > 16)) return std::nullopt;
  if (port->kind == PortKind::Lpt && (port->number < 1 || port->number > 3)) return std::nullopt;
  return port;
}

EntryState ReadEntryState(const DeviceNode& node) {
  EntryState entry;
  entry.device_class = static_cast<DeviceClass>(node.class_flag);
  entry.ldn = node.ldn;
  entry.key_name = node.key_name;
  const auto path = DeviceKeyPath(node);
  HKEY key = nullptr;
  // When the key cannot be opened, the entry keeps its class, LDN and key name, with no port and
  // no values. No handle is open yet at this return; a return added further down would have to
  // close `key`.
  if (!path || RegOpenKeyExA(HKEY_LOCAL_MACHINE, path->c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return entry;
  CRegistry device(HKEY_LOCAL_MACHINE);
  std::string stored;
  if (device.Open(*path) && device.ReadString("Port", stored)) {
    entry.stored_port = stored;
    entry.port = CommandLinePort(stored);
    if (entry.port && entry.port->kind == PortKind::Com) {
      DWORD position = 0;
      // The store holds a position in the table, not a rate. It is unsigned, so one comparison is
      // enough to keep later lookups inside kBaudRates; a position equal to the table's size is
      // already refused and leaves the field empty.
      if (device.ReadDword("BaudRate", position) && position < std::size(kBaudRates)) {
        entry.baud_position = static_cast<int>(position);
      }
      if (device.ReadDword("Parity", position) && position < std::size(kParityNames)) {
        entry.parity_position = static_cast<int>(position);
      }
    }
  }
  entry.values = ReadValues(key);
  RegCloseKey(key);
  return entry;
}

// A node whose key cannot be read still yields an entry, so the result has one element for each
// node of DeviceList.
std::vector<EntryState> ReadAllEntries() {
  std::vector<EntryState> out;
  for (const DeviceNode* node = DeviceList.head(); node; node = node->next)
    out.push_back(ReadEntryState(*node));
  return out;
}

nlohmann::ordered_json EntryJson(const EntryState& entry) {
  nlohmann::ordered_json json;
  // The object keeps insertion order, so the order of these assignments is the order of the
  // members in the output. Missing data is written as null and its member stays.
  json["class"] = ClassArgument(entry.device_class);
  json["ldn"] = tillkit::AnsiToUtf8(entry.ldn);
  json["key"] = tillkit::AnsiToUtf8(entry.key_name);
  json["port"] = entry.port ? nlohmann::ordered_json(PortArgument(*entry.port))
                            : nlohmann::ordered_json(nullptr);
  json["stored_port"] =
      entry.stored_port ? nlohmann::ordered_json(tillkit::AnsiToUtf8(*entry.stored_port)) : nullptr;
  json["baud"] =
      entry.baud_position ? nlohmann::ordered_json(kBaudRates[*entry.baud_position]) : nullptr;
  if (entry.parity_position) {
    std::string parity = kParityNames[*entry.parity_position];
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : parity) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    json["parity"] = parity;
  } else {
    json["parity"] = nullptr;
  }
  // Made an object explicitly, so an entry without optional values gives {} and not null.
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (const EntryValue& value : entry.values) {
    // The JSON type shows whether a DWORD rule was met: a usable 384 is a number, while the same
    // value stored as text comes out as a string.
    if (value.usable && value.rule->type == opos::DeviceValueType::kDword) {
      values[value.rule->name] = value.number;
    } else {
      values[value.rule->name] = tillkit::AnsiToUtf8(value.text);
    }
  }
  json["values"] = values;
  return json;
}

std::string EntrySummary(const EntryState& entry) {
  std::string line =
      std::string(ClassArgument(entry.device_class)) + " " + ListField(entry.ldn) + " ";
  if (entry.port) {
    line += PortArgument(*entry.port);
  } else {
    // A stored port that the command line cannot name is put in quotes; "-" means that none could
    // be read.
    line += entry.stored_port ? "\"" + ListField(*entry.stored_port) + "\"" : "-";
  }
  if (entry.port && entry.port->kind == PortKind::Com) {
    // On a COM port both serial fields are printed, with "-" for a missing one, so baud and parity
    // keep their places in the line.
    line += " " + (entry.baud_position ? std::to_string(kBaudRates[*entry.baud_position])
                                       : std::string("-"));
    std::string parity = entry.parity_position ? kParityNames[*entry.parity_position] : "-";
    for (char& c : parity) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    line += " " + parity;
  }
  for (const EntryValue& value : entry.values) {
    line += std::string(" ") + value.rule->name + "=";
    if (value.usable && value.rule->type == opos::DeviceValueType::kDword) {
      line += std::to_string(value.number);
    } else {
      line += ListField(value.text);
    }
  }
  return line;
}

std::string JsonText(const nlohmann::ordered_json& document) {
  // An indent of -1 puts everything on one line, and false leaves non-ASCII characters unescaped.
  // The replace handler matters because the default one throws on invalid UTF-8.
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace nerolf
