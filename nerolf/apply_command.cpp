// SPDX-License-Identifier: Apache-2.0
#include "nerolf/apply_command.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>

#include "nerolf/arguments.h"
#include "nerolf/entry_state.h"
#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/device_list.h"
#include "nerolf/opos/registry_key.h"
#include "nerolf/till_description.h"
#include "platform/ansi_text.h"
#include "platform/registry.h"
#include "platform/registry/reg_name.h"

namespace nerolf {
namespace {

// Carries out one apply run up to its exit status. RunApply parses the arguments and the
// description, opens a registry transaction, loads the store into the shared DeviceList and takes
// a snapshot; MakeChanges then decides the differences and makes them, and a second snapshot
// follows. A refused step throws StepRefused out of MakeChanges, so RunApply returns without
// reaching Commit. The list has to be loaded inside the transaction before an entry is looked up,
// and the report waits until the commit has succeeded or --check has skipped it.
const char* const kApplyUsage =
    "usage: nerolf apply FILE [--check] [--diff] [--exclusive] [--json]\n";

struct Options {
  std::string file;
  bool check = false, diff = false, exclusive = false, json = false;
};

// What apply did to one entry; before or after is missing for an add or a removal.
struct Change {
  const char* action;  // "add", "change", "replace", "remove"
  std::optional<EntryState> before, after;
};

// A store operation's refusal: the message its command gives, for the entry named.
struct StepRefused {
  std::string message;
};

std::string Name(const std::string& gbk) { return ListField(gbk); }

// Always throws, so callers can use what they tested right after it, as WriteValues does with
// *path. The result reads like "D: The Port already exists,replace the port!".
void Refuse(const std::string& ldn, const char* message) {
  throw StepRefused{Name(ldn) + ": " + tillkit::AnsiToUtf8(message)};
}

bool SerialSettingsDiffer(const EntryState& entry, const DesiredDevice& device) {
  return device.port.kind == PortKind::Com && (entry.baud_position != device.baud_position ||
                                               entry.parity_position != device.parity_position);
}

// A description without values leaves the entry's values alone, so it is no difference; an empty
// set is one as soon as the entry holds a value.
bool ValuesDiffer(const EntryState& entry, const DesiredDevice& device) {
  if (!device.values) return false;
  if (entry.values.size() != device.values->size()) return true;
  // The lists are compared place by place, so both must follow the same order of rules.
  for (std::size_t i = 0; i < entry.values.size(); ++i) {
    const EntryValue& have = entry.values[i];
    const DesiredValue& want = (*device.values)[i];
    // A stored value that is not usable counts as different even under the right rule, so it gets
    // written again.
    if (have.rule != want.rule || !have.usable) return true;
    if (want.rule->type == opos::DeviceValueType::kDword ? have.number != want.number
                                                         : have.text != want.text) {
      return true;
    }
  }
  return false;
}

// Writes the optional values of the description into a listed entry's device key: each named value
// with its type, each known value it does not name removed.
void WriteValues(const DeviceNode& node, const DesiredDevice& device) {
  if (!device.values) return;
  const auto path = DeviceKeyPath(node);
  CRegistry key(HKEY_LOCAL_MACHINE);
  if (!path || !key.Open(*path)) Refuse(node.ldn, MessageOf(UpdateOutcome::ConfigFailed).text);
  bool ok = true;
  for (const opos::DeviceValueRule& rule : opos::kDeviceValueRules) {
    const DesiredValue* wanted = nullptr;
    for (const DesiredValue& value : *device.values) {
      // Matched by address: the pointer has to lead into kDeviceValueRules itself, since a copy of
      // a rule would look unnamed and its value would be deleted.
      if (value.rule == &rule) wanted = &value;
    }
    if (!wanted) {
      // A value that was not there counts as deleted. The &= does not short-circuit, so the
      // remaining rules are still worked through after a failure.
      ok &= key.DeleteValue(rule.name) || key.LastStatus() == ERROR_FILE_NOT_FOUND;
    } else if (rule.type == opos::DeviceValueType::kDword) {
      ok &= key.WriteDword(rule.name, static_cast<LONG>(wanted->number));
    } else {
      ok &= key.WriteString(rule.name, wanted->text);
    }
  }
  if (!ok) Refuse(node.ldn, MessageOf(UpdateOutcome::ConfigFailed).text);
}

DeviceNode* Listed(const std::string& ldn) { return FindByLdnIgnoringCase(ldn); }

void Remove(const std::string& ldn) {
  if (!RemoveEntry(ldn)) Refuse(ldn, kRemoveErrorText);
}

void Add(const DesiredDevice& device) {
  const AddOutcome outcome = AddEntry(device.ldn, device.device_class, device.port,
                                      device.baud_position, device.parity_position);
  if (outcome != AddOutcome::Added) Refuse(device.ldn, MessageOf(outcome).text);
  // Relies on AddEntry putting the new node at the end of DeviceList.
  WriteValues(*DeviceList.tail(), device);
}

// The decisions and the changes, made on the store inside the open transaction.
std::vector<Change> MakeChanges(const TillDescription& description, bool exclusive) {
  struct PortStep {
    const DesiredDevice* device;
    std::string ldn;  // as listed
  };
  // The first pass only reads and decides; the store stays as it is until the removals below. The
  // steps keep pointers into description.devices, which must not change before the adds are done.
  std::vector<Change> changes;
  std::vector<std::string> removals;       // listed LDNs
  std::vector<PortStep> port_changes;      // entries that keep their key, with a new port
  std::vector<const DesiredDevice*> adds;  // new entries, and the new half of each replacement
  std::vector<const DesiredDevice*> value_only;  // entries whose port stays
  // add_change[k] belongs to adds[k], and the other two pair with port_changes and value_only in
  // the same way, so the pushes must stay together.
  std::vector<std::size_t> add_change, port_change,
      value_change;  // the Change of each, by position

  for (const DesiredDevice& device : description.devices) {
    DeviceNode* node = Listed(device.ldn);
    if (!device.present) {
      if (!node) continue;
      changes.push_back({"remove", ReadEntryState(*node), std::nullopt});
      removals.push_back(node->ldn);
      continue;
    }
    if (!node) {
      changes.push_back({"add", std::nullopt, std::nullopt});
      adds.push_back(&device);
      add_change.push_back(changes.size() - 1);
      continue;
    }
    const EntryState entry = ReadEntryState(*node);
    // An entry without a port value has no kind and is replaced, so *entry.port below is reached
    // only when it holds a port.
    const bool same_kind = entry.port && entry.port->kind == device.port.kind;
    if (static_cast<int>(device.device_class) != node->class_flag || !same_kind) {
      // The store keeps an entry's class in its key and a port's kind in the values an add writes
      // for it: the entry is removed and added anew.
      changes.push_back({"replace", entry, std::nullopt});
      removals.push_back(node->ldn);
      adds.push_back(&device);
      add_change.push_back(changes.size() - 1);
      continue;
    }
    const bool port_differs =
        PortText(*entry.port) != PortText(device.port) || SerialSettingsDiffer(entry, device);
    if (!port_differs && !ValuesDiffer(entry, device)) continue;
    changes.push_back({"change", entry, std::nullopt});
    // A port step writes the values too, so an entry goes into only one of the two lists.
    if (port_differs) {
      port_changes.push_back({&device, node->ldn});
      port_change.push_back(changes.size() - 1);
    } else {
      value_only.push_back(&device);
      value_change.push_back(changes.size() - 1);
    }
  }
  if (exclusive) {
    for (const DeviceNode* node = DeviceList.head(); node; node = node->next) {
      bool named = false;
      for (const DesiredDevice& device : description.devices) {
        // An entry named with state absent does not count as named here; the look through removals
        // below keeps it from being removed twice.
        named |= device.present && tillkit::registry::NamesEqual(device.ldn, node->ldn);
      }
      if (named) continue;
      bool removing = false;
      for (const std::string& ldn : removals) removing |= ldn == node->ldn;
      if (removing) continue;
      changes.push_back({"remove", ReadEntryState(*node), std::nullopt});
      removals.push_back(node->ldn);
    }
  }

  // Removals first, then changes of port, then adds: a port that one entry gives up can be taken by
  // another. Changes of port are made in an order in which each port is free when it is taken; when
  // none can go next (two entries swapping ports), the store's refusal is the answer.
  for (const std::string& ldn : removals) Remove(ldn);
  // Say A goes from COM1 to COM2 and B from COM2 to COM3, with A first. Round one leaves A waiting
  // because B holds COM2, then moves B; round two finds COM2 free and moves A. Each further round
  // has fewer steps pending, so the loop ends.
  std::vector<std::size_t> pending(port_changes.size());
  for (std::size_t i = 0; i < pending.size(); ++i) pending[i] = i;
  while (!pending.empty()) {
    std::vector<std::size_t> waiting;
    for (std::size_t i : pending) {
      const PortStep& step = port_changes[i];
      const std::string text = PortText(step.device->port);
      const auto current = ReadPortSettings(step.ldn);
      // An entry that keeps its port and changes only baud or parity would find that port in use
      // by itself and wait forever, hence the comparison with its current port.
      const bool taken =
          current && current->port && PortText(*current->port) != text && PortInUse(text);
      if (taken) {
        waiting.push_back(i);
        continue;
      }
      const UpdateOutcome outcome = UpdatePort(
          step.ldn, step.device->port, step.device->baud_position, step.device->parity_position);
      if (outcome != UpdateOutcome::Updated && outcome != UpdateOutcome::Unchanged) {
        Refuse(step.ldn, MessageOf(outcome).text);
      }
      WriteValues(*FindByLdn(step.ldn), *step.device);
    }
    // A full round moved nothing. The first waiting step is tried anyway to get the store's own
    // answer; should that be Updated, the message for a port in use replaces it. Refuse throws
    // either way.
    if (waiting.size() == pending.size()) {
      const PortStep& step = port_changes[waiting.front()];
      const UpdateOutcome outcome = UpdatePort(
          step.ldn, step.device->port, step.device->baud_position, step.device->parity_position);
      Refuse(
          step.ldn,
          MessageOf(outcome == UpdateOutcome::Updated ? UpdateOutcome::PortExists : outcome).text);
    }
    pending = waiting;
  }
  for (const DesiredDevice* device : value_only) WriteValues(*Listed(device->ldn), *device);
  for (const DesiredDevice* device : adds) Add(*device);

  // What each changed entry holds now.
  for (std::size_t k = 0; k < add_change.size(); ++k) {
    changes[add_change[k]].after = ReadEntryState(*Listed(adds[k]->ldn));
  }
  for (std::size_t k = 0; k < port_change.size(); ++k) {
    changes[port_change[k]].after = ReadEntryState(*Listed(port_changes[k].ldn));
  }
  for (std::size_t k = 0; k < value_change.size(); ++k) {
    changes[value_change[k]].after = ReadEntryState(*Listed(value_only[k]->ldn));
  }
  // Reported in the order they were made: removals, changes, replacements, adds.
  const auto rank = [](const Change& change) {
    const std::string action = change.action;
    return action == "remove" ? 0 : action == "change" ? 1 : action == "replace" ? 2 : 3;
  };
  // Stable, so entries with the same action keep the order in which they were decided.
  std::stable_sort(changes.begin(), changes.end(),
                   [&](const Change& a, const Change& b) { return rank(a) < rank(b); });
  return changes;
}

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--check") {
      options.check = true;
    } else if (a == "--diff") {
      options.diff = true;
    } else if (a == "--exclusive") {
      options.exclusive = true;
    } else if (a == "--json") {
      options.json = true;
    } else if (a.starts_with("--") || !options.file.empty()) {
      // A second file name ends up here as well. A lone "-" does not begin with two dashes, so it
      // is taken as the file and means standard input.
      throw UsageError{"apply: unknown argument \"" + a + "\""};
    } else {
      options.file = a;
    }
  }
  if (options.file.empty())
    throw UsageError{"apply needs a till description (a YAML or JSON file)"};
  return options;
}

std::string ReadDescriptionFile(const std::string& path) {
  std::ifstream in(path == "-" ? "/dev/stdin" : path, std::ios::binary);
  if (!in) throw Refusal{"apply: " + path + " cannot be read"};
  std::string text;
  char buffer[65536];
  // The last block is usually short: read fails, but gcount is above zero and the block still
  // counts. A file of 70000 bytes gives 65536, then 4464, then nothing, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Keeps endless input from filling memory. The text is then over the limit by at most one
    // buffer and is returned at that length, not cut to fit.
    if (text.size() > kMaxDescriptionSize) break;
  }
  if (in.bad()) throw Refusal{"apply: " + path + " cannot be read"};
  return text;
}

void PrintChanges(const std::vector<Change>& changes, const Options& options, std::ostream& out) {
  for (const Change& change : changes) {
    const std::string action = change.action;
    if (action == "add") {
      out << "add " << EntrySummary(*change.after) << '\n';
    } else if (action == "remove") {
      out << "remove " << EntrySummary(*change.before) << '\n';
    } else {
      out << action << ' ' << EntrySummary(*change.before) << " -> " << EntrySummary(*change.after)
          << '\n';
    }
    if (options.diff) {
      if (change.before) out << "- " << EntrySummary(*change.before) << '\n';
      if (change.after) out << "+ " << EntrySummary(*change.after) << '\n';
    }
  }
  if (changes.empty()) out << "nothing to change\n";
  if (options.check && !changes.empty()) out << "check: nothing was changed\n";
}

nlohmann::ordered_json ChangesJson(const std::vector<Change>& changes,
                                   const std::vector<EntryState>& before,
                                   const std::vector<EntryState>& after, const Options& options) {
  nlohmann::ordered_json document;
  document["changed"] = !changes.empty();
  document["check"] = options.check;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Change& change : changes) {
    nlohmann::ordered_json item;
    item["action"] = change.action;
    // The stored spelling wins: a description that says FRONT for the entry Front is reported as
    // Front.
    item["ldn"] = tillkit::AnsiToUtf8(change.before ? change.before->ldn : change.after->ldn);
    item["before"] = change.before ? EntryJson(*change.before) : nlohmann::ordered_json(nullptr);
    item["after"] = change.after ? EntryJson(*change.after) : nlohmann::ordered_json(nullptr);
    list.push_back(item);
  }
  document["changes"] = list;
  nlohmann::ordered_json before_list = nlohmann::ordered_json::array(),
                         after_list = nlohmann::ordered_json::array();
  for (const EntryState& entry : before) before_list.push_back(EntryJson(entry));
  for (const EntryState& entry : after) after_list.push_back(EntryJson(entry));
  document["before"] = before_list;
  document["after"] = after_list;
  return document;
}

}  // namespace

int RunApply(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& e) {
    err << "nerolf: " << e.message << '\n' << kApplyUsage;
    return kUsage;
  }
  TillDescription description;
  try {
    description = ParseTillDescription(ReadDescriptionFile(options.file));
  } catch (const DescriptionError& e) {
    err << "nerolf: " << options.file << ": " << e.message << '\n';
    // The parser tells the two exits apart: a port such as COM17 is a usage error (2), an LDN that
    // is too long a refusal (1).
    return e.refusal ? kRefused : kUsage;
  } catch (const Refusal& e) {
    err << "nerolf: " << e.message << '\n';
    return kRefused;
  }

  // Every decision is made on the store as it is now, under its lock, and every change reaches the
  // disk as one record: other programs see the till's store before or after, never between.
  RegTransaction transaction;
  if (transaction.status() != ERROR_SUCCESS) {
    const std::string why = tillkit::registry::HiveErrorText(HKEY_LOCAL_MACHINE);
    err << "nerolf: the OPOS store cannot be changed"
        << (why.empty() ? "" : ": " + tillkit::AnsiToUtf8(why)) << '\n';
    return kRefused;
  }
  // The list is shared, so earlier nodes are dropped and it shows only the store as read under
  // this transaction.
  DeviceList.Clear();
  if (!LoadOposStore()) {
    const std::string why = tillkit::registry::HiveErrorText(HKEY_LOCAL_MACHINE);
    err << "nerolf: the OPOS store cannot be read"
        << (why.empty() ? "" : ": " + tillkit::AnsiToUtf8(why)) << '\n';
    return kRefused;
  }
  // Has to be taken before MakeChanges, which alters the store it reads from.
  const std::vector<EntryState> before = ReadAllEntries();
  std::vector<Change> changes;
  try {
    changes = MakeChanges(description, options.exclusive);
  } catch (const StepRefused& refused) {
    err << "nerolf: " << refused.message << '\n' << "nerolf: nothing was changed\n";
    return kRefused;
  }
  // Read inside the transaction, so with --check it shows what the store would have held.
  const std::vector<EntryState> after = ReadAllEntries();
  // With --check Commit is not called, the transaction goes out of scope with its changes
  // unstored, and the exit status is still kOk.
  if (!options.check && transaction.Commit() != ERROR_SUCCESS) {
    err << "nerolf: the changes could not be stored; nothing was changed\n";
    return kRefused;
  }
  if (options.json) {
    out << JsonText(ChangesJson(changes, before, after, options)) << '\n';
  } else {
    PrintChanges(changes, options, out);
  }
  return kOk;
}

}  // namespace nerolf
