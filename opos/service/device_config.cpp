// SPDX-License-Identifier: Apache-2.0
#include "opos/service/device_config.h"

#include <cctype>
#include <optional>

#include "opos/service/device_values.h"
#include "platform/registry.h"

namespace opos {
namespace {

// Turns one device entry of the registry into a DeviceConfig. ReadDeviceConfig opens the entry
// through Key, which holds the handle for the length of the call, takes the port settings, picks a
// geometry from the model and lays the override values over it, checked against the table of
// device_values.h. Optional port settings fall back to defaults, while an override outside its
// range ends the reading with a detail text. The font is worked out last, since it depends on the
// final paper width and characters per line.
class Key {
 public:
  explicit Key(const std::string& path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool open() const { return key_ != nullptr; }

  // Nullopt stands alike for a missing value, one of another type and one too long for the buffer.
  // The size handed over is 255, one less than the buffer, so the zeroed last byte ends the text
  // even when the stored value has no terminator.
  std::optional<std::string> String(const char* name) const {
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1, type = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return std::nullopt;
    }
    return std::string(buffer);
  }
  std::optional<LONG> Dword(const char* name) const {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
      return std::nullopt;
    }
    // A stored value above 2147483647 comes out negative, so an override that large falls below
    // the low end of its range.
    return static_cast<LONG>(value);
  }

 private:
  HKEY key_ = nullptr;
};

// An override value within its range (device_values.h); false (with detail) when present but outside.
bool Override(const Key& key, const char* name, int& target, std::string& detail) {
  const auto value = key.Dword(name);
  if (!value) return true;
  // The name passed in must stand in kDeviceValueRules, because the rule found is dereferenced at
  // once.
  if (auto problem = DwordValueProblem(*FindDeviceValueRule(name), *value)) {
    detail = *problem;
    return false;
  }
  target = *value;
  return true;
}

}  // namespace

Status ReadDeviceConfig(const std::string& key_path, DeviceConfig& config, std::string& detail) {
  Key key(key_path);
  if (!key.open()) {
    detail = "the device key " + key_path + " cannot be opened";
    return Status::Error(OPOS_E_NOEXIST);
  }
  const auto port = key.String("Port");
  if (!port || port->empty()) {
    detail = "the device entry has no \"Port\"";
    return Status::Error(OPOS_E_NOEXIST);
  }
  config.port.port = *port;
  config.port.baud_position = key.Dword("BaudRate").value_or(-1);
  config.port.parity_position = key.Dword("Parity").value_or(-1);
  const LONG timeout = key.Dword("Timeout").value_or(5000);
  // A stored 0 gives 5000 ms too, as does a value that turned negative in Dword.
  config.port.timeout_ms = timeout > 0 ? timeout : 5000;

  // Without a backslash rfind gives npos, and npos + 1 is 0: the whole path is then the name.
  const std::string key_name = key_path.substr(key_path.rfind('\\') + 1);
  PrinterGeometry& g = config.geometry;
  g = GeometryOfModel(key.String("Model").value_or(ModelOfKeyName(key_name)));
  const bool chars_given = key.Dword("LineChars").has_value();
  int cutter = g.cutter, rotation = g.rotation;
  if (!Override(key, "PaperWidthDots", g.paper_dots, detail) ||
      !Override(key, "LineChars", g.line_chars, detail) ||
      !Override(key, "LineSpacingDots", g.line_spacing, detail) ||
      !Override(key, "LinesToPaper", g.lines_to_paper, detail) ||
      !Override(key, "Cutter", cutter, detail) || !Override(key, "Rotation", rotation, detail) ||
      !Override(key, "PageLengthDots", g.page_length_dots, detail) ||
      !Override(key, "StatusPollMs", config.status_poll_ms, detail) ||
      !Override(key, "PortWaitMs", config.port_wait_ms, detail) ||
      !Override(key, "DrawerPin", config.drawer.pin, detail) ||
      !Override(key, "DrawerPulseOnMs", config.drawer.pulse_on_ms, detail) ||
      !Override(key, "DrawerPulseOffMs", config.drawer.pulse_off_ms, detail)) {
    return Status::Error(OPOS_E_ILLEGAL);
  }
  int open_level = config.drawer.open_high ? 1 : 0;
  if (!Override(key, "DrawerOpenLevel", open_level, detail)) return Status::Error(OPOS_E_ILLEGAL);
  config.drawer.open_high = open_level != 0;
  if (const auto level = key.String("QRErrorLevel")) {
    if (auto problem = TextValueProblem(*FindDeviceValueRule("QRErrorLevel"), *level)) {
      detail = *problem;
      return Status::Error(OPOS_E_ILLEGAL);
    }
    // The level is the letter's position: "q" gives 2. The check above made sure of exactly one
    // letter out of the four.
    config.qr_level = static_cast<int>(std::string("LMQH").find(
        static_cast<char>(std::toupper(static_cast<unsigned char>((*level)[0])))));
  }
  g.cutter = cutter != 0;
  g.rotation = rotation != 0;
  // Done after the overrides so that a changed PaperWidthDots counts: 576 dots give 48 characters,
  // 384 give 32.
  if (!chars_given) g.line_chars = g.paper_dots / 12;
  g.font = FontForLineChars(g.line_chars, g.paper_dots);
  if (g.font < 0) {
    detail = "\"LineChars\" " + std::to_string(g.line_chars) + " do not fit on " +
             std::to_string(g.paper_dots) + " dots, even in the small font";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  return Status::Ok();
}

}  // namespace opos
