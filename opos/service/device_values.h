// SPDX-License-Identifier: Apache-2.0
// The optional values of a device entry that the service object reads besides the 19 values an add
// writes: the printer's geometry, how it prints and how it kicks the cash drawer (docs/opos.md). One
// table, read by the service object (device_config.cpp) and checked by the programs that write entries
// (`nerolf apply`), so that a value one accepts is one the other can use.
#pragma once

#include <strings.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

namespace opos {

enum class DeviceValueType { kDword, kText };

struct DeviceValueRule {
  const char* name;
  DeviceValueType type;
  int low, high;  // the range of a REG_DWORD value
};

inline constexpr DeviceValueRule kDeviceValueRules[] = {
    {"Model", DeviceValueType::kText, 0, 0},
    {"PaperWidthDots", DeviceValueType::kDword, 8, 2400},
    {"LineChars", DeviceValueType::kDword, 1, 2400},
    {"LineSpacingDots", DeviceValueType::kDword, 1, 255},
    {"LinesToPaper", DeviceValueType::kDword, 0, 255},
    {"Cutter", DeviceValueType::kDword, 0, 1},
    {"Rotation", DeviceValueType::kDword, 0, 1},
    {"PageLengthDots", DeviceValueType::kDword, 8, 65535},
    {"QRErrorLevel", DeviceValueType::kText, 0, 0},
    {"StatusPollMs", DeviceValueType::kDword, 50, 60000},
    {"PortWaitMs", DeviceValueType::kDword, 100, 600000},
    {"DrawerPin", DeviceValueType::kDword, 2, 5},
    {"DrawerPulseOnMs", DeviceValueType::kDword, 2, 510},
    {"DrawerPulseOffMs", DeviceValueType::kDword, 2, 510},
    {"DrawerOpenLevel", DeviceValueType::kDword, 0, 1},
};

// The rule of a value name (compared without regard to case, as the registry compares names).
inline const DeviceValueRule* FindDeviceValueRule(const std::string& name) {
  for (const DeviceValueRule& rule : kDeviceValueRules) {
    if (::strcasecmp(rule.name, name.c_str()) == 0) return &rule;
  }
  return nullptr;
}

// Why a REG_DWORD value cannot be used (the text the service object's trace gives), or nullopt.
inline std::optional<std::string> DwordValueProblem(const DeviceValueRule& rule, long long value) {
  if (value < rule.low || value > rule.high) {
    return std::string("the device entry's \"") + rule.name + "\" is " + std::to_string(value) +
           "; it must lie in " + std::to_string(rule.low) + "-" + std::to_string(rule.high);
  }
  if (std::strcmp(rule.name, "DrawerPin") == 0 && value != 2 && value != 5) {
    return "the device entry's \"DrawerPin\" is " + std::to_string(value) + "; it must be 2 or 5";
  }
  return std::nullopt;
}

// Why a REG_SZ value cannot be used, or nullopt.
inline std::optional<std::string> TextValueProblem(const DeviceValueRule& rule,
                                                   const std::string& text) {
  if (std::strcmp(rule.name, "QRErrorLevel") == 0) {
    const bool level = text.size() == 1 && text[0] != '\0' &&
                       std::strchr("LMQH", std::toupper(static_cast<unsigned char>(text[0])));
    if (!level)
      return "the device entry's \"QRErrorLevel\" is \"" + text + "\"; it must be L, M, Q or H";
  }
  return std::nullopt;
}

}  // namespace opos
