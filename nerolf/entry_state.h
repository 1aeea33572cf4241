// SPDX-License-Identifier: Apache-2.0
// An OPOS store entry as a whole, read for machine-readable listings and for `nerolf apply`: its
// class, LDN, device key, port (as stored and as the command line names it), serial settings and the
// optional values the service object reads (opos/service/device_values.h).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/device_list.h"
#include "opos/service/device_values.h"

namespace nerolf {

// An optional value as the entry holds it. A value of the wrong registry type for its rule (a
// "PaperWidthDots" stored as text) is kept as `text` with `usable` false: the service object ignores it.
struct EntryValue {
  const opos::DeviceValueRule* rule = nullptr;
  long long number = 0;  // REG_DWORD rules
  std::string text;      // REG_SZ rules (GBK)
  bool usable = true;

  bool operator==(const EntryValue& other) const {
    return rule == other.rule && number == other.number && text == other.text &&
           usable == other.usable;
  }
};

struct EntryState {
  DeviceClass device_class = DeviceClass::PosPrinter;
  std::string ldn;                         // GBK
  std::string key_name;                    // GBK
  std::optional<std::string> stored_port;  // nullopt: the device key or its "Port" cannot be read
  std::optional<PortChoice> port;          // the stored port when the command line can name it
  std::optional<int> baud_position;    // COM ports: a position of kBaudRates, when stored as one
  std::optional<int> parity_position;  // COM ports: a position of kParityNames, when stored as one
  std::vector<EntryValue> values;      // the optional values present, in the rules' order
};

// Reads a listed entry from the store (inside a transaction: as its view shows it).
EntryState ReadEntryState(const DeviceNode& node);
// Every listed entry, in list order.
std::vector<EntryState> ReadAllEntries();

// The port as the command line names it ("COM1", "192.168.7.20"), or nullopt when a stored text is
// no such port (an address that does not parse, COM0, "COM01", an unknown kind).
std::optional<PortChoice> CommandLinePort(const std::string& stored);

// The entry as JSON (docs/fleet.md): class, ldn, key, port, stored_port, baud, parity, values.
nlohmann::ordered_json EntryJson(const EntryState& entry);
// One line for people: "posprinter Front COM1 19200 none PaperWidthDots=384".
std::string EntrySummary(const EntryState& entry);

// A JSON document as one line of UTF-8 (invalid bytes replaced).
std::string JsonText(const nlohmann::ordered_json& document);

}  // namespace nerolf
