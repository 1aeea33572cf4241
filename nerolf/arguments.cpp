// SPDX-License-Identifier: Apache-2.0
#include "nerolf/arguments.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/ansi_text.h"

namespace nerolf {

// Turns the user's words into the values the store code works with, and stored values back into
// text. The parsers that return a value throw UsageError on bad input and StoreText throws
// Refusal, so a caller holds a result only when the word was valid; ParseNumber returns false
// instead and leaves the error to its caller.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

bool ParseNumber(const std::string& text, int low, int high, int& out) {
  // The cap of six digits keeps std::stoi within int, so it cannot throw. Leading zeros pass:
  // "COM01" means port 1.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoi(text);
  return out >= low && out <= high;
}

DeviceClass ParseClass(const std::string& text) {
  if (EqualsIgnoringCase(text, "posprinter")) return DeviceClass::PosPrinter;
  if (EqualsIgnoringCase(text, "cashdrawer")) return DeviceClass::CashDrawer;
  throw UsageError{"bad class \"" + text + "\": expected posprinter or cashdrawer"};
}

PortChoice ParsePortArgument(const std::string& text) {
  PortChoice port;
  const std::string prefix = text.substr(0, 3);
  // The prefix test must come first: substr(3) throws on text shorter than three characters.
  if (EqualsIgnoringCase(prefix, "COM") && ParseNumber(text.substr(3), 1, 16, port.number)) {
    port.kind = PortKind::Com;
    return port;
  }
  if (EqualsIgnoringCase(prefix, "LPT") && ParseNumber(text.substr(3), 1, 3, port.number)) {
    port.kind = PortKind::Lpt;
    return port;
  }
  in_addr address{};
  // inet_pton stops at a NUL, so text holding one would be judged by its front part alone.
  if (text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &address) == 1) {
    port.kind = PortKind::Net;
    std::memcpy(port.address.data(), &address, 4);
    return port;
  }
  throw UsageError{"bad port \"" + text + "\": expected COM1-COM16, LPT1-LPT3 or an IPv4 address"};
}

int ParseBaud(const std::string& text) {
  int rate = 0;
  // Being in range is not enough: 1234 passes here, matches no table entry and reaches the throw.
  if (ParseNumber(text, 0, 115200, rate)) {
    for (int i = 0; i < static_cast<int>(std::size(kBaudRates)); ++i) {
      if (kBaudRates[i] == rate) return i;
    }
  }
  throw UsageError{"bad baud rate \"" + text + "\""};
}

int ParseParity(const std::string& text) {
  for (int i = 0; i < static_cast<int>(std::size(kParityNames)); ++i) {
    if (EqualsIgnoringCase(text, kParityNames[i])) return i;
  }
  throw UsageError{"bad parity \"" + text + "\": expected none, even or odd"};
}

std::string PortArgument(const PortChoice& port) {
  const std::string text = PortText(port);
  return port.kind == PortKind::Net ? text.substr(3) : text;
}

const char* ClassArgument(DeviceClass device_class) {
  return device_class == DeviceClass::PosPrinter ? "posprinter" : "cashdrawer";
}

std::string StoreText(const std::string& utf8) {
  auto gbk = tillkit::Utf8ToAnsi(utf8);
  if (!gbk)
    throw Refusal{"\"" + utf8 +
                  "\" holds characters that GBK, the programs' code page, cannot hold"};
  return *gbk;
}

std::string ListField(const std::string& gbk) {
  std::string out;
  // The conversion comes before the escaping because a GBK character can have 0x5C, the backslash,
  // as its second byte; in UTF-8 such a byte is a real backslash.
  for (char c : tillkit::AnsiToUtf8(gbk)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace nerolf
