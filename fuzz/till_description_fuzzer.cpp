// SPDX-License-Identifier: Apache-2.0
// Till descriptions as `nerolf apply` reads them (YAML or JSON, from a configuration tool or a
// person): any bytes give a description or a DescriptionError, never another exception. A description
// that was read keeps the store's rules (LDNs of 1-49 bytes, none twice, ports the command line can
// name, serial settings of the lists, values within their ranges), and written back as JSON in the
// command line's forms it reads to the same description.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "nerolf/arguments.h"
#include "nerolf/opos/device_list.h"
#include "nerolf/till_description.h"
#include "platform/ansi_text.h"
#include "platform/registry/reg_name.h"

using namespace nerolf;

namespace {

nlohmann::json Written(const TillDescription& description) {
  nlohmann::json devices = nlohmann::json::array();
  for (const DesiredDevice& device : description.devices) {
    nlohmann::json item{{"ldn", tillkit::AnsiToUtf8(device.ldn)},
                        {"class", ClassArgument(device.device_class)}};
    if (!device.present) {
      item["state"] = "absent";
    } else {
      item["port"] = PortArgument(device.port);
      if (device.port.kind == PortKind::Com) {
        item["baud"] = kBaudRates[device.baud_position];
        item["parity"] = kParityNames[device.parity_position];
      }
      if (device.values) {
        nlohmann::json values = nlohmann::json::object();
        for (const DesiredValue& value : *device.values) {
          if (value.rule->type == opos::DeviceValueType::kDword)
            values[value.rule->name] = value.number;
          else
            values[value.rule->name] = tillkit::AnsiToUtf8(value.text);
        }
        item["values"] = values;
      }
    }
    devices.push_back(item);
  }
  return nlohmann::json{{"devices", devices}};
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TillDescription description;
  try {
    description = ParseTillDescription(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const DescriptionError& error) {
    Check(!error.message.empty());
    return 0;
  }
  for (std::size_t i = 0; i < description.devices.size(); ++i) {
    const DesiredDevice& device = description.devices[i];
    Check(!device.ldn.empty() && device.ldn.size() <= kMaxNameLength);
    for (std::size_t j = 0; j < i; ++j)
      Check(!tillkit::registry::NamesEqual(device.ldn, description.devices[j].ldn));
    Check(device.baud_position >= 0 && device.baud_position < 8 && device.parity_position >= 0 &&
          device.parity_position < 3);
    if (device.present)
      Check(PortText(ParsePortArgument(PortArgument(device.port))) == PortText(device.port));
    if (device.values) {
      for (const DesiredValue& value : *device.values) {
        Check(value.rule->type == opos::DeviceValueType::kDword
                  ? !opos::DwordValueProblem(*value.rule, value.number)
                  : !opos::TextValueProblem(*value.rule, value.text));
      }
    }
  }
  // Text that is not valid UTF-8 within GBK texts cannot be written back exactly; such descriptions stop here.
  const std::string json =
      Written(description).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const TillDescription again = ParseTillDescription(json);
  Check(again.devices.size() == description.devices.size());
  for (std::size_t i = 0; i < again.devices.size(); ++i) {
    const DesiredDevice& a = description.devices[i];
    const DesiredDevice& b = again.devices[i];
    Check(a.ldn == b.ldn && a.present == b.present);
    if (!a.present) continue;
    Check(a.device_class == b.device_class && PortText(a.port) == PortText(b.port));
    Check(a.baud_position == b.baud_position && a.parity_position == b.parity_position);
    Check(a.values.has_value() == b.values.has_value());
    if (a.values) {
      Check(a.values->size() == b.values->size());
      for (std::size_t k = 0; k < a.values->size(); ++k) {
        Check((*a.values)[k].rule == (*b.values)[k].rule &&
              (*a.values)[k].number == (*b.values)[k].number &&
              (*a.values)[k].text == (*b.values)[k].text);
      }
    }
  }
  return 0;
}
