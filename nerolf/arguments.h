// SPDX-License-Identifier: Apache-2.0
// How nerolf reads what a user gives it, on the command line or in a till description for
// `nerolf apply`: classes, ports, baud rates and parities as the command line takes them, and LDNs
// turned into the store's code page. Shared so that both read them alike.
#pragma once

#include <string>

#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/store_layout.h"

namespace nerolf {

inline constexpr int kOk = 0, kRefused = 1, kUsage = 2;
inline constexpr int kDefaultBaudPosition = 4;    // 19200
inline constexpr int kDefaultParityPosition = 0;  // NONE

// Input the command does not understand: the message, then the usage text, status 2.
struct UsageError {
  std::string message;
};

// Input the command understood but the store cannot take: one line, no usage text, status 1.
struct Refusal {
  std::string message;
};

bool EqualsIgnoringCase(const std::string& a, const char* b);

// A number made only of decimal digits, within [low, high].
bool ParseNumber(const std::string& text, int low, int high, int& out);

// "posprinter" or "cashdrawer", in any case; UsageError otherwise.
DeviceClass ParseClass(const std::string& text);
// COM1-COM16, LPT1-LPT3 (any case) or an IPv4 address; UsageError otherwise.
PortChoice ParsePortArgument(const std::string& text);
// A rate of kBaudRates: its position; UsageError otherwise.
int ParseBaud(const std::string& text);
// none, even or odd (any case): the position in kParityNames; UsageError otherwise.
int ParseParity(const std::string& text);

// The port as the command line takes it: "COM1", "LPT2", "192.168.7.20" (no "IP_").
std::string PortArgument(const PortChoice& port);
// The class as the command line takes it: "posprinter", "cashdrawer".
const char* ClassArgument(DeviceClass device_class);

// An LDN (or a path) from the terminal (UTF-8) in the store's code page; Refusal when GBK cannot
// hold it.
std::string StoreText(const std::string& utf8);

// A field of a `list` line: TAB, line breaks and other control characters would split or break the
// line, so they are written as escapes (\t \n \r \xHH), and the backslash as \\.
std::string ListField(const std::string& gbk);

}  // namespace nerolf
