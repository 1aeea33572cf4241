// SPDX-License-Identifier: Apache-2.0
#include "nerolf/cli.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>

#include "nerolf/apply_command.h"
#include "nerolf/arguments.h"
#include "nerolf/entry_state.h"
#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/device_list.h"
#include "nerolf/opos/registry_key.h"
#include "nerolf/drawer_command.h"
#include "nerolf/print_command.h"
#include "platform/ansi_text.h"
#include "platform/registry.h"

namespace nerolf {
namespace {

// Runs one command line against the OPOS store. RunCommand checks the command word, loads the
// store (apply does its own reading) and passes the words to one handler. The handler parses them,
// calls the store or device operation, prints its message to out and returns the exit status. Bad
// words travel up as UsageError or Refusal, which RunCommand turns into a line on err and status 2
// or 1; this text follows usage errors only.
const char* const kUsageText =
    "usage: nerolf list [--json]\n"
    "       nerolf add posprinter|cashdrawer LDN PORT [BAUD [PARITY]]\n"
    "       nerolf configure LDN PORT [BAUD [PARITY]]\n"
    "       nerolf remove LDN\n"
    "       nerolf apply FILE [--check] [--diff] [--exclusive] [--json]\n"
    "       nerolf print LDN SAMPLE [--cut part|full|none]\n"
    "       nerolf drawer LDN open|status|wait [SECONDS]\n"
    "PORT is COM1-COM16, LPT1-LPT3 or an IPv4 address; BAUD one of 1200 2400 4800 9600 19200 38400 57600\n"
    "115200 (default 19200); PARITY none, even or odd (default none).\n"
    "SAMPLE is sample, merchant, customer, receipt, atm, account, logo, barcode or file=PATH; the cut\n"
    "after it part (default), full or none.\n";

// Empty text prints nothing, not even a blank line, which is how a configure that changes nothing
// stays silent. The pointer is read at once, so it must not be null.
void Show(std::ostream& out, const char* gbk_text) {
  if (*gbk_text) out << tillkit::AnsiToUtf8(gbk_text) << '\n';
}

// The entries as one JSON document (docs/fleet.md).
int ListJson(std::ostream& out) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const EntryState& entry : ReadAllEntries()) devices.push_back(EntryJson(entry));
  out << JsonText(nlohmann::ordered_json{{"devices", devices}}) << '\n';
  return kOk;
}

// Writes six tab-separated fields for each node. A value that cannot be read becomes "-" rather
// than being left out, so scripts can rely on the field positions.
int List(std::ostream& out) {
  for (const DeviceNode* node = DeviceList.head(); node; node = node->next) {
    CRegistry key(HKEY_LOCAL_MACHINE);
    std::string port;
    const auto path = DeviceKeyPath(*node);
    // Each step depends on the one before: the path is dereferenced only when there is one, and
    // the port is read only from an opened key.
    const bool opened = path && key.Open(*path);
    const bool readable = opened && key.ReadString("Port", port);
    std::string baud = "-", parity = "-";
    const auto parsed = readable ? ParsePort(port) : std::nullopt;
    if (parsed && parsed->kind == PortKind::Com) {
      DWORD position = 0;
      // The store holds a position in kBaudRates, not a rate: 4 is shown as 19200. A position past
      // the end of the table leaves "-".
      if (key.ReadDword("BaudRate", position) && position < std::size(kBaudRates)) {
        baud = std::to_string(kBaudRates[position]);
      }
      if (key.ReadDword("Parity", position) && position < std::size(kParityNames))
        parity = kParityNames[position];
    }
    out << ClassLabel(static_cast<DeviceClass>(node->class_flag)) << '\t' << ListField(node->ldn)
        << '\t' << ListField(node->key_name) << '\t' << (readable ? ListField(port) : "-") << '\t'
        << baud << '\t' << parity << '\n';
  }
  return kOk;
}

// BAUD and PARITY: only a serial port has them.
void SerialArguments(const std::vector<std::string>& args, std::size_t first,
                     const PortChoice& port, int& baud, int& parity) {
  // `first` is the index of BAUD, so args[first - 1] is the port word quoted in the message. For
  // add it is 4, and the port is args[3].
  if (args.size() > first && port.kind != PortKind::Com) {
    throw UsageError{"BAUD and PARITY belong to a serial port (COMn), not to " + args[first - 1]};
  }
  // Words not given leave baud and parity as they were, so the caller must fill in its defaults
  // before the call.
  if (args.size() > first) baud = ParseBaud(args[first]);
  if (args.size() > first + 1) parity = ParseParity(args[first + 1]);
  if (args.size() > first + 2) throw UsageError{"too many arguments"};
}

// All words are parsed before AddEntry runs, so a usage error never gets as far as the store.
// "COM17" ends with status 2 here, while an LDN already taken is an outcome of AddEntry and gives
// status 1.
int Add(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 4) throw UsageError{"add needs a class, an LDN and a port"};
  const DeviceClass device_class = ParseClass(args[1]);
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
  // With these conditions the call always throws. Making it before the lookup gives "configure P1
  // LPT2 9600" the usage error, status 2, even when P1 is on a COM port and would otherwise be
  // refused for its kind with status 1.
  if (args.size() > 3 && port.kind != PortKind::Com) SerialArguments(args, 3, port, baud, parity);
  // An unknown LDN skips this block and goes on to UpdatePort, whose outcome supplies the message
  // and status 1.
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
    if (current->parity_position && *current->parity_position >= 0 &&
        *current->parity_position < 3) {
      parity = *current->parity_position;
    }
  }
  // This must follow the stored settings so that given words win: with 9600 and ODD stored,
  // "configure P1 COM2 19200" yields 19200 and ODD.
  SerialArguments(args, 3, port, baud, parity);
  const UpdateOutcome outcome = UpdatePort(ldn, port, baud, parity);
  Show(out, MessageOf(outcome).text);
  return outcome == UpdateOutcome::Updated || outcome == UpdateOutcome::Unchanged ? kOk : kRefused;
}

int Remove(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 2) throw UsageError{"remove needs one LDN"};
  // Success prints nothing. An LDN that GBK cannot hold leaves through Refusal before RemoveEntry
  // is called.
  if (RemoveEntry(StoreText(args[1]))) return kOk;
  Show(out, kRemoveErrorText);
  return kRefused;
}

int Print(const std::vector<std::string>& args, std::ostream& out) {
  // Four words are refused as well, since --cut needs its value.
  if (args.size() != 3 && args.size() != 5) throw UsageError{"print needs an LDN and a sample"};
  PrintRequest request;
  request.ldn = StoreText(args[1]);
  request.button = SampleButton(args[2], request.file);
  if (!request.button) throw UsageError{"bad sample \"" + args[2] + "\""};
  // Only a file sample sets the path. It goes to GBK like an LDN, so one that GBK cannot hold is a
  // Refusal with status 1, whereas an unknown sample is a usage error with status 2.
  if (request.file) request.file = StoreText(*request.file);
  request.cut_radio = CutRadio("part");
  if (args.size() == 5) {
    if (args[3] != "--cut") throw UsageError{"unknown option \"" + args[3] + "\""};
    request.cut_radio = CutRadio(args[4]);
    if (!request.cut_radio)
      throw UsageError{"bad cut \"" + args[4] + "\": expected part, full or none"};
  }
  return RunPrintRequest(request, out);
}

int Drawer(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 3 || args.size() > 4)
    throw UsageError{"drawer needs an LDN and open, status or wait"};
  DrawerRequest request;
  request.ldn = StoreText(args[1]);
  request.action = args[2];
  if (request.action != "open" && request.action != "status" && request.action != "wait") {
    throw UsageError{"bad drawer action \"" + args[2] + "\": expected open, status or wait"};
  }
  // ParseNumber is reached only for wait and writes straight into the request. Without a fourth
  // word wait_seconds keeps the initial value DrawerRequest gives it.
  if (args.size() == 4 &&
      (request.action != "wait" || !ParseNumber(args[3], 0, 86400, request.wait_seconds))) {
    throw UsageError{"SECONDS (0-86400) follows wait only"};
  }
  return RunDrawerRequest(request, out);
}

}  // namespace

// Keep this list in step with the dispatch in RunCommand: a word accepted here but not handled
// there would fall through to Remove, its last return.
bool IsCommand(const std::string& word) {
  return word == "list" || word == "add" || word == "configure" || word == "remove" ||
         word == "print" || word == "drawer" || word == "apply";
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty() || !IsCommand(args[0])) throw UsageError{"unknown command"};
    // Both checks on list come before the store is loaded, so a wrong argument is a usage error
    // even when the hive is unreadable.
    const bool json = args[0] == "list" && args.size() == 2 && args[1] == "--json";
    if (args[0] == "list" && args.size() != 1 && !json)
      throw UsageError{"list takes no argument but --json"};
    // apply reads the store inside its own transaction.
    if (args[0] == "apply") return RunApply(args, out, err);
    if (!LoadOposStore()) {
      // The hive's own account names the file and the reason (the line it stops at).
      const std::string why = tillkit::registry::HiveErrorText(HKEY_LOCAL_MACHINE);
      err << "nerolf: the OPOS store cannot be read"
          << (why.empty() ? "" : ": " + tillkit::AnsiToUtf8(why)) << '\n';
      // Only list stops here. The other commands go on and report the failure in their own words:
      // add on a corrupt hive still prints its "Add failed" message and returns 1.
      if (args[0] == "list") return kRefused;
    }
    if (args[0] == "list") return json ? ListJson(out) : List(out);
    if (args[0] == "add") return Add(args, out);
    if (args[0] == "configure") return Configure(args, out);
    if (args[0] == "print") return Print(args, out);
    if (args[0] == "drawer") return Drawer(args, out);
    return Remove(args, out);
  } catch (const UsageError& e) {
    // UsageError and Refusal have no common base and are not std::exception types, so each needs
    // its own handler; other exceptions pass through to the caller.
    err << "nerolf: " << e.message << '\n' << kUsageText;
    return kUsage;
  } catch (const Refusal& e) {
    err << "nerolf: " << e.message << '\n';
    return kRefused;
  }
}

}  // namespace nerolf
