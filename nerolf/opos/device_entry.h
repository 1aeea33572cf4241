// SPDX-License-Identifier: Apache-2.0
// The operations a user can do to an entry: add, change the port, remove, read for display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "nerolf/opos/store_layout.h"
#include "platform/win_types.h"

enum class PortKind : int { Com = 0, Net = 1, Lpt = 2 };

// A port choice: a kind plus a port number (Com 1-16, Lpt 1-3) or an IPv4 address.
struct PortChoice {
  PortKind kind = PortKind::Com;
  int number = 0;
  std::array<std::uint8_t, 4> address{};  // octets in order, for Net
};

// The serial settings' lists; "BaudRate" and "Parity" store positions in them.
inline constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr const char* kParityNames[] = {"NONE", "EVEN", "ODD"};

// The record an add writes: the 19 values of a device key.
struct DeviceEntry {
  std::string ProgID = "Omtrex.posprinter.1";
  LONG BaudRate = -1;
  LONG BitLength = -1;
  std::string Description = "MOVIRA OPOS ServiceObject,2018";
  std::string DeviceCldass = "PosPrinter";
  std::string DeviceDesc = "MOVIRA POSPrinter";
  std::string DeviceName;
  LONG FastSynch = 0;
  LONG HandShake = -1;
  LONG InputBuf = 65536;
  LONG InputSleep = 0;
  std::string LDN;
  LONG Out_Interval = 0;
  LONG OutputBuf = 65536;
  LONG Parity = -1;
  std::string Port;
  LONG Stop = 1;
  LONG Timeout = 5000;
  std::string Version = "2.2F";
};

enum class AddOutcome {
  LdnMissing,
  LdnTooLong,
  AddressMissing,
  LdnExists,
  PortExists,
  Added,
  AddFailed
};
enum class UpdateOutcome { NotFound, AddressMissing, PortExists, Updated, Unchanged, ConfigFailed };

// How a window shows an outcome: its text (empty: no message) and whether it has the information icon.
struct OutcomeMessage {
  const char* text;
  bool information_icon;
};
OutcomeMessage MessageOf(AddOutcome outcome);
OutcomeMessage MessageOf(UpdateOutcome outcome);
inline constexpr const char* kRemoveErrorText = "Remove error!";
inline constexpr const char* kPortUnreadableText = "invalid LDN!";

// The stored port text of a choice: "COM%d", "LPT%d" or "IP_%d.%d.%d.%d".
std::string PortText(const PortChoice& port);

// Writes a new entry for the last node of DeviceList, alias and device key as one durable change;
// true when the whole entry was stored (false: none of it was).
bool WriteEntry(const DeviceEntry& entry);
AddOutcome AddEntry(const std::string& ldn, DeviceClass device_class, const PortChoice& port,
                    int baud_position, int parity_position);
// The kind of port is the entry's current kind.
UpdateOutcome UpdatePort(const std::string& ldn, const PortChoice& port, int baud_position,
                         int parity_position);
// True when an entry was removed from the store and the list.
bool RemoveEntry(const std::string& ldn);

// The kind and number or address of a stored "Port" text; nullopt for no kind.
std::optional<PortChoice> ParsePort(const std::string& text);

// An entry's port settings for display. port is nullopt when the stored port has no known kind;
// baud/parity positions are nullopt when unreadable (the window then shows no selection).
struct PortSettings {
  std::optional<PortChoice> port;
  std::optional<int> baud_position;
  std::optional<int> parity_position;
};
// nullopt is PortUnreadable ("invalid LDN!").
std::optional<PortSettings> ReadPortSettings(const std::string& ldn);
