// SPDX-License-Identifier: Apache-2.0
#include "nerolf/till_description.h"

#include <yaml-cpp/yaml.h>

#include <set>

#include "nerolf/arguments.h"
#include "nerolf/opos/device_list.h"
#include "platform/registry/reg_name.h"

namespace nerolf {
namespace {

// Where in the description a problem lies: "device 3 (Kitchen)".
std::string Where(const DesiredDevice& device) {
  // The name is added only once ldn_utf8 is filled, so problems found before the ldn is read give
  // the position alone.
  std::string where = "device " + std::to_string(device.position);
  if (!device.ldn_utf8.empty()) where += " (" + device.ldn_utf8 + ")";
  return where;
}

// Malformed and Refused differ only in the flag of the error they throw: false for a description
// that is wrongly written, true for one that is understood but turned down. Neither returns, so
// code after a call may rely on the condition just checked.
[[noreturn]] void Malformed(const std::string& message) { throw DescriptionError{message, false}; }
[[noreturn]] void Refused(const std::string& message) { throw DescriptionError{message, true}; }

// A scalar's text; null and missing are nullopt; a sequence or mapping is malformed.
std::optional<std::string> ScalarText(const YAML::Node& node, const std::string& what) {
  // An empty quoted string is still a scalar and comes back as empty text, not as nullopt; callers
  // use this to tell "given but empty" from "not given".
  if (!node.IsDefined() || node.IsNull()) return std::nullopt;
  if (!node.IsScalar()) Malformed(what + " must be a single value");
  return node.Scalar();
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

DesiredValue ReadValue(const DesiredDevice& device, const std::string& name,
                       const YAML::Node& node) {
  const opos::DeviceValueRule* rule = opos::FindDeviceValueRule(name);
  if (!rule) {
    std::string known;
    for (const auto& r : opos::kDeviceValueRules)
      known += std::string(known.empty() ? "" : ", ") + r.name;
    Malformed(Where(device) + ": unknown device value \"" + name + "\" (known: " + known + ")");
  }
  const auto text = ScalarText(node, Where(device) + ": " + rule->name);
  if (!text) Malformed(Where(device) + ": " + rule->name + " has no value");
  DesiredValue value;
  value.rule = rule;
  std::optional<std::string> problem;
  if (rule->type == opos::DeviceValueType::kDword) {
    int number = 0;
    // The sign is taken off first because ParseNumber is asked for 0 to 999999: "-15" is parsed as
    // 15 and negated below, so the widest range is -999999 to 999999 before the rule's own check.
    const bool negative = !text->empty() && (*text)[0] == '-';
    if (!ParseNumber(negative ? text->substr(1) : *text, 0, 999999, number)) {
      Malformed(Where(device) + ": " + rule->name + " must be a whole number, not \"" + *text +
                "\"");
    }
    value.number = negative ? -number : number;
    problem = opos::DwordValueProblem(*rule, value.number);
  } else {
    // Checked before the conversion, since CRegistry::ReadString returns text only up to its first
    // NUL and the rest would be lost on reading back.
    if (HasNul(*text)) Malformed(Where(device) + ": " + rule->name + " holds a NUL character");
    value.text = StoreText(*text);
    // The rule judges the converted text, the form that is kept in value.text, and not the
    // description's spelling.
    problem = opos::TextValueProblem(*rule, value.text);
  }
  if (problem) Malformed(Where(device) + ": " + *problem);
  return value;
}

void ReadDevice(const YAML::Node& node, DesiredDevice& device) {
  if (!node.IsMap())
    Malformed(Where(device) +
              ": expected a mapping of class, ldn, port, baud, parity, values, state");
  // A field that is missing and one written without a value both give nullopt, so the checks below
  // treat them alike.
  const auto field = [&](const char* name) {
    return ScalarText(node[name], Where(device) + ": " + name);
  };
  // "key" and "stored_port" pass the check below, yet this function never reads them and the error
  // message does not offer them.
  static const std::set<std::string> kKnown = {"class",  "ldn",   "port", "baud",       "parity",
                                               "values", "state", "key",  "stored_port"};
  // Runs before any field is read, so a misspelled optional field such as "boud" stops the
  // description instead of being silently ignored.
  for (const auto& item : node) {
    const auto key = ScalarText(item.first, Where(device) + ": a key");
    if (!key || !kKnown.count(*key)) {
      Malformed(Where(device) + ": unknown field \"" + key.value_or("") +
                "\" (known: class, ldn, port, baud, parity, values, state)");
    }
  }
  const auto ldn = field("ldn");
  if (!ldn) Malformed(Where(device) + ": no ldn");
  // Stored before the checks that follow, so that their messages can name the device through
  // Where.
  device.ldn_utf8 = *ldn;
  if (HasNul(*ldn)) Malformed(Where(device) + ": the ldn holds a NUL character");
  try {
    device.ldn = StoreText(*ldn);
  } catch (const Refusal& refusal) {
    Refused(Where(device) + ": " + refusal.message);
  }
  // An ldn given as "" ends here as refused, whereas a missing one was malformed above. Both this
  // test and the length test use the converted name, so the limit counts its bytes and not those
  // of the UTF-8 text.
  if (device.ldn.empty()) Refused(Where(device) + ": " + MessageOf(AddOutcome::LdnMissing).text);
  // The list keeps an LDN in a 50-byte field: the add would refuse it, so the description is refused
  // before anything changes.
  if (device.ldn.size() > kMaxNameLength)
    Refused(Where(device) + ": " + MessageOf(AddOutcome::LdnTooLong).text);

  const auto state = field("state");
  if (state && *state != "present" && *state != "absent") {
    Malformed(Where(device) + ": bad state \"" + *state + "\": expected present or absent");
  }
  // Leaving the state out means present.
  device.present = !state || *state == "present";
  const auto device_class = field("class");
  const auto port = field("port");
  const auto baud = field("baud");
  const auto parity = field("parity");
  if (!device.present) {
    // "values" is tested on the node because it is a mapping, which ScalarText would reject;
    // written without a value it counts as not given.
    if (port || baud || parity || (node["values"].IsDefined() && !node["values"].IsNull())) {
      Malformed(Where(device) + ": an absent entry has only ldn (and class)");
    }
    // The class is optional for an absent entry; without it device_class keeps its initial value.
    if (device_class) device.device_class = ParseClass(*device_class);
    return;
  }
  if (!device_class) Malformed(Where(device) + ": no class (posprinter or cashdrawer)");
  if (!port) Malformed(Where(device) + ": no port");
  device.device_class = ParseClass(*device_class);
  device.port = ParsePortArgument(*port);
  // Tests the text form of the parsed port, not the argument as it was written.
  if (device.port.kind == PortKind::Net && PortText(device.port) == "IP_0.0.0.0") {
    Refused(Where(device) + ": " + MessageOf(AddOutcome::AddressMissing).text);
  }
  if ((baud || parity) && device.port.kind != PortKind::Com) {
    Malformed(Where(device) + ": baud and parity belong to a serial port (COMn), not to " + *port);
  }
  // Without baud or parity the position keeps the initial value it has in DesiredDevice.
  if (baud) device.baud_position = ParseBaud(*baud);
  if (parity) device.parity_position = ParseParity(*parity);

  const YAML::Node values = node["values"];
  if (values.IsDefined() && !values.IsNull()) {
    if (!values.IsMap())
      Malformed(Where(device) + ": values must be a mapping of value names to values");
    std::vector<DesiredValue> read;
    for (const auto& item : values) {
      const auto name = ScalarText(item.first, Where(device) + ": a value name");
      DesiredValue value = ReadValue(device, name.value_or(""), item.second);
      for (const DesiredValue& other : read) {
        // Rules are compared rather than names, so two names that lead to the same rule count as a
        // repetition.
        if (other.rule == value.rule)
          Malformed(Where(device) + ": " + value.rule->name + " is named twice");
      }
      read.push_back(value);
    }
    std::vector<DesiredValue> ordered;
    // Puts the values in the order of the rule table, whatever order the description used: with
    // rules A, B and a description naming B, A, the result is A, B. The match is by address, so
    // each value's rule must point into kDeviceValueRules itself.
    for (const auto& rule : opos::kDeviceValueRules) {
      for (const DesiredValue& value : read) {
        if (value.rule == &rule) ordered.push_back(value);
      }
    }
    device.values = ordered;
  }
}

}  // namespace

TillDescription ParseTillDescription(const std::string& text) {
  // Tested before the parser sees the text; a size equal to the limit still passes. The shift by
  // 20 turns bytes into MiB, 1048576 giving 1.
  if (text.size() > kMaxDescriptionSize) {
    Malformed("the description is larger than " + std::to_string(kMaxDescriptionSize >> 20) +
              " MiB");
  }
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    Malformed("not YAML or JSON: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
  // An empty text loads as a null node and is turned away here too.
  if (!root.IsMap()) Malformed("expected a mapping with the list \"devices\"");
  TillDescription description;
  try {
    for (const auto& item : root) {
      const auto key = ScalarText(item.first, "a key");
      if (!key || *key != "devices")
        Malformed("unknown field \"" + key.value_or("") + "\" (known: devices)");
    }
    const YAML::Node devices = root["devices"];
    if (!devices.IsDefined()) Malformed("no list \"devices\"");
    // "devices" without a value is accepted as an empty list, since the loop below then runs zero
    // times; leaving the field out altogether is an error.
    if (!devices.IsNull() && !devices.IsSequence()) Malformed("\"devices\" must be a list");
    int position = 0;
    for (const auto& node : devices) {
      DesiredDevice device;
      // Set before ReadDevice, whose messages depend on it; positions count from 1.
      device.position = ++position;
      try {
        // The argument parsers and StoreText throw errors that know nothing of the device; the
        // handlers below add its place and keep the difference between malformed and refused.
        ReadDevice(node, device);
      } catch (const UsageError& e) {
        Malformed(Where(device) + ": " + e.message);
      } catch (const Refusal& e) {
        Refused(Where(device) + ": " + e.message);
      }
      for (const DesiredDevice& other : description.devices) {
        // Names are compared as the registry compares them, and regardless of class and state: a
        // present cash drawer and an absent printer with the same LDN still clash.
        if (tillkit::registry::NamesEqual(other.ldn, device.ldn)) {
          Malformed(Where(device) + ": the LDN is named already by device " +
                    std::to_string(other.position));
        }
      }
      description.devices.push_back(std::move(device));
    }
  } catch (const YAML::Exception& e) {
    Malformed(std::string("not a till description: ") + e.what());
  }
  // Reached only when every device passed, because each problem throws; a caller never receives
  // part of a description.
  return description;
}

}  // namespace nerolf
