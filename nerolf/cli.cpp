#include "nerolf/cli.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>

#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/device_list.h"
#include "nerolf/opos/registry_key.h"
#include "nerolf/drawer_command.h"
#include "nerolf/print_command.h"
#include "platform/ansi_text.h"
#include "platform/registry.h"

namespace nerolf {
namespace {

constexpr int kOk = 0, kRefused = 1, kUsage = 2;
constexpr int kDefaultBaudPosition = 4;  // 19200
constexpr int kDefaultParityPosition = 0;  // NONE

const char* const kUsageText =
    "usage: nerolf list\n"
    "       nerolf add posprinter|cashdrawer LDN PORT [BAUD [PARITY]]\n"
    "       nerolf configure LDN PORT [BAUD [PARITY]]\n"
    "       nerolf remove LDN\n"
    "       nerolf print LDN SAMPLE [--cut part|full|none]\n"
    "       nerolf drawer LDN open|status|wait [SECONDS]\n"
    "PORT is COM1-COM16, LPT1-LPT3 or an IPv4 address; BAUD one of 1200 2400 4800 9600 19200 38400 57600\n"
    "115200 (default 19200); PARITY none, even or odd (default none).\n"
    "SAMPLE is sample, merchant, customer, receipt, atm, account, logo, barcode or file=PATH; the cut\n"
    "after it part (default), full or none.\n";

struct UsageError {
  std::string message;
};

// Input the command understood but the store cannot take: one line, no usage text, status 1.
struct Refusal {
  std::string message;
};

bool EqualsIgnoringCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// A number made only of decimal digits, within [low, high].
bool ParseNumber(const std::string& text, int low, int high, int& out) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(text);
  return out >= low && out <= high;
}

PortChoice ParsePortArgument(const std::string& text) {
  PortChoice port;
  const std::string prefix = text.substr(0, 3);
  if (EqualsIgnoringCase(prefix, "COM") && ParseNumber(text.substr(3), 1, 16, port.number)) {
    port.kind = PortKind::Com;
    return port;
  }
  if (EqualsIgnoringCase(prefix, "LPT") && ParseNumber(text.substr(3), 1, 3, port.number)) {
    port.kind = PortKind::Lpt;
    return port;
  }
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) == 1) {
    port.kind = PortKind::Net;
    std::memcpy(port.address.data(), &address, 4);
    return port;
  }
  throw UsageError{"bad port \"" + text + "\": expected COM1-COM16, LPT1-LPT3 or an IPv4 address"};
}

int ParseBaud(const std::string& text) {
  int rate = 0;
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

// An LDN (or a path) from the terminal (UTF-8) in the store's code page.
std::string StoreText(const std::string& utf8) {
  auto gbk = tillkit::Utf8ToAnsi(utf8);
  if (!gbk) throw Refusal{"\"" + utf8 + "\" holds characters that GBK, the programs' code page, cannot hold"};
  return *gbk;
}

// A field of a `list` line: TAB, line breaks and other control characters would split or break the
// line, so they are written as escapes (\t \n \r \xHH), and the backslash as \\.
std::string ListField(const std::string& gbk) {
  std::string out;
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

void Show(std::ostream& out, const char* gbk_text) {
  if (*gbk_text) out << tillkit::AnsiToUtf8(gbk_text) << '\n';
}

int List(std::ostream& out) {
  for (const DeviceNode* node = DeviceList.head(); node; node = node->next) {
    CRegistry key(HKEY_LOCAL_MACHINE);
    std::string port;
    const auto path = DeviceKeyPath(*node);
    const bool opened = path && key.Open(*path);
    const bool readable = opened && key.ReadString("Port", port);
    std::string baud = "-", parity = "-";
    const auto parsed = readable ? ParsePort(port) : std::nullopt;
    if (parsed && parsed->kind == PortKind::Com) {
      DWORD position = 0;
      if (key.ReadDword("BaudRate", position) && position < std::size(kBaudRates)) {
        baud = std::to_string(kBaudRates[position]);
      }
      if (key.ReadDword("Parity", position) && position < std::size(kParityNames)) parity = kParityNames[position];
    }
    out << ClassLabel(static_cast<DeviceClass>(node->class_flag)) << '\t' << ListField(node->ldn) << '\t'
        << ListField(node->key_name) << '\t' << (readable ? ListField(port) : "-") << '\t' << baud << '\t' << parity
        << '\n';
  }
  return kOk;
}

// BAUD and PARITY: only a serial port has them.
void SerialArguments(const std::vector<std::string>& args, std::size_t first, const PortChoice& port, int& baud,
                     int& parity) {
  if (args.size() > first && port.kind != PortKind::Com) {
    throw UsageError{"BAUD and PARITY belong to a serial port (COMn), not to " + args[first - 1]};
  }
  if (args.size() > first) baud = ParseBaud(args[first]);
  if (args.size() > first + 1) parity = ParseParity(args[first + 1]);
  if (args.size() > first + 2) throw UsageError{"too many arguments"};
}

int Add(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 4) throw UsageError{"add needs a class, an LDN and a port"};
  DeviceClass device_class;
  if (EqualsIgnoringCase(args[1], "posprinter")) {
    device_class = DeviceClass::PosPrinter;
  } else if (EqualsIgnoringCase(args[1], "cashdrawer")) {
    device_class = DeviceClass::CashDrawer;
  } else {
    throw UsageError{"bad class \"" + args[1] + "\": expected posprinter or cashdrawer"};
  }
  const std::string ldn = StoreText(args[2]);
  const PortChoice port = ParsePortArgument(args[3]);
  int baud = kDefaultBaudPosition, parity = kDefaultParityPosition;
  SerialArguments(args, 4, port, baud, parity);
  const AddOutcome outcome = AddEntry(ldn, device_class, port, baud, parity);
  Show(out, MessageOf(outcome).text);
  return outcome == AddOutcome::Added ? kOk : kRefused;
}

int Configure(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 3) throw UsageError{"configure needs an LDN and a port"};
  const std::string ldn = StoreText(args[1]);
  const PortChoice port = ParsePortArgument(args[2]);
  int baud = kDefaultBaudPosition, parity = kDefaultParityPosition;
  if (args.size() > 3 && port.kind != PortKind::Com) SerialArguments(args, 3, port, baud, parity);
  if (FindByLdn(ldn)) {
    const auto current = ReadPortSettings(ldn);
    if (!current) {
      Show(out, kPortUnreadableText);
      return kRefused;
    }
    // The port keeps the entry's kind, as in the window, whose panel offers only that kind.
    if (!current->port || current->port->kind != port.kind) {
      out << "The port of " << args[1] << " can only be changed to another port of its kind.\n";
      return kRefused;
    }
    // Serial settings not given keep their stored positions.
    if (current->baud_position && *current->baud_position >= 0 && *current->baud_position < 8) {
      baud = *current->baud_position;
    }
    if (current->parity_position && *current->parity_position >= 0 && *current->parity_position < 3) {
      parity = *current->parity_position;
    }
  }
  SerialArguments(args, 3, port, baud, parity);
  const UpdateOutcome outcome = UpdatePort(ldn, port, baud, parity);
  Show(out, MessageOf(outcome).text);
  return outcome == UpdateOutcome::Updated || outcome == UpdateOutcome::Unchanged ? kOk : kRefused;
}

int Remove(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 2) throw UsageError{"remove needs one LDN"};
  if (RemoveEntry(StoreText(args[1]))) return kOk;
  Show(out, kRemoveErrorText);
  return kRefused;
}

int Print(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 3 && args.size() != 5) throw UsageError{"print needs an LDN and a sample"};
  PrintRequest request;
  request.ldn = StoreText(args[1]);
  request.button = SampleButton(args[2], request.file);
  if (!request.button) throw UsageError{"bad sample \"" + args[2] + "\""};
  if (request.file) request.file = StoreText(*request.file);
  request.cut_radio = CutRadio("part");
  if (args.size() == 5) {
    if (args[3] != "--cut") throw UsageError{"unknown option \"" + args[3] + "\""};
    request.cut_radio = CutRadio(args[4]);
    if (!request.cut_radio) throw UsageError{"bad cut \"" + args[4] + "\": expected part, full or none"};
  }
  return RunPrintRequest(request, out);
}

int Drawer(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 3 || args.size() > 4) throw UsageError{"drawer needs an LDN and open, status or wait"};
  DrawerRequest request;
  request.ldn = StoreText(args[1]);
  request.action = args[2];
  if (request.action != "open" && request.action != "status" && request.action != "wait") {
    throw UsageError{"bad drawer action \"" + args[2] + "\": expected open, status or wait"};
  }
  if (args.size() == 4 && (request.action != "wait" || !ParseNumber(args[3], 0, 86400, request.wait_seconds))) {
    throw UsageError{"SECONDS (0-86400) follows wait only"};
  }
  return RunDrawerRequest(request, out);
}

}  // namespace

bool IsCommand(const std::string& word) {
  return word == "list" || word == "add" || word == "configure" || word == "remove" || word == "print" ||
         word == "drawer";
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty() || !IsCommand(args[0])) throw UsageError{"unknown command"};
    if (args[0] == "list" && args.size() != 1) throw UsageError{"list takes no arguments"};
    if (!LoadOposStore()) {
      // The hive's own account names the file and the reason (the line it stops at).
      const std::string why = tillkit::registry::HiveErrorText(HKEY_LOCAL_MACHINE);
      err << "nerolf: the OPOS store cannot be read" << (why.empty() ? "" : ": " + tillkit::AnsiToUtf8(why)) << '\n';
      if (args[0] == "list") return kRefused;
    }
    if (args[0] == "list") return List(out);
    if (args[0] == "add") return Add(args, out);
    if (args[0] == "configure") return Configure(args, out);
    if (args[0] == "print") return Print(args, out);
    if (args[0] == "drawer") return Drawer(args, out);
    return Remove(args, out);
  } catch (const UsageError& e) {
    err << "nerolf: " << e.message << '\n' << kUsageText;
    return kUsage;
  } catch (const Refusal& e) {
    err << "nerolf: " << e.message << '\n';
    return kRefused;
  }
}

}  // namespace nerolf
