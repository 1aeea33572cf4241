#include "opos/service/device_config.h"

#include <cctype>
#include <optional>

#include "platform/registry.h"

namespace opos {
namespace {

class Key {
 public:
  explicit Key(const std::string& path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool open() const { return key_ != nullptr; }

  std::optional<std::string> String(const char* name) const {
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1, type = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return std::nullopt;
    }
    return std::string(buffer);
  }
  std::optional<LONG> Dword(const char* name) const {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
      return std::nullopt;
    }
    return static_cast<LONG>(value);
  }

 private:
  HKEY key_ = nullptr;
};

// An override value within [low, high]; false (with detail) when present but outside.
bool Override(const Key& key, const char* name, int low, int high, int& target, std::string& detail) {
  const auto value = key.Dword(name);
  if (!value) return true;
  if (*value < low || *value > high) {
    detail = std::string("the device entry's \"") + name + "\" is " + std::to_string(*value) + "; it must lie in " +
             std::to_string(low) + "-" + std::to_string(high);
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
  config.port.timeout_ms = timeout > 0 ? timeout : 5000;

  const std::string key_name = key_path.substr(key_path.rfind('\\') + 1);
  PrinterGeometry& g = config.geometry;
  g = GeometryOfModel(key.String("Model").value_or(ModelOfKeyName(key_name)));
  const bool chars_given = key.Dword("LineChars").has_value();
  int cutter = g.cutter, rotation = g.rotation;
  if (!Override(key, "PaperWidthDots", 8, 2400, g.paper_dots, detail) ||
      !Override(key, "LineChars", 1, 2400, g.line_chars, detail) ||
      !Override(key, "LineSpacingDots", 1, 255, g.line_spacing, detail) ||
      !Override(key, "LinesToPaper", 0, 255, g.lines_to_paper, detail) ||
      !Override(key, "Cutter", 0, 1, cutter, detail) || !Override(key, "Rotation", 0, 1, rotation, detail) ||
      !Override(key, "PageLengthDots", 8, 65535, g.page_length_dots, detail) ||
      !Override(key, "StatusPollMs", 50, 60000, config.status_poll_ms, detail) ||
      !Override(key, "DrawerPin", 2, 5, config.drawer.pin, detail) ||
      !Override(key, "DrawerPulseOnMs", 2, 510, config.drawer.pulse_on_ms, detail) ||
      !Override(key, "DrawerPulseOffMs", 2, 510, config.drawer.pulse_off_ms, detail)) {
    return Status::Error(OPOS_E_ILLEGAL);
  }
  int open_level = config.drawer.open_high ? 1 : 0;
  if (!Override(key, "DrawerOpenLevel", 0, 1, open_level, detail)) return Status::Error(OPOS_E_ILLEGAL);
  config.drawer.open_high = open_level != 0;
  if (config.drawer.pin != 2 && config.drawer.pin != 5) {
    detail = "the device entry's \"DrawerPin\" is " + std::to_string(config.drawer.pin) + "; it must be 2 or 5";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  if (const auto level = key.String("QRErrorLevel")) {
    const std::string levels = "LMQH";
    const auto at = level->size() == 1 ? levels.find(static_cast<char>(std::toupper(static_cast<unsigned char>((*level)[0]))))
                                       : std::string::npos;
    if (at == std::string::npos) {
      detail = "the device entry's \"QRErrorLevel\" is \"" + *level + "\"; it must be L, M, Q or H";
      return Status::Error(OPOS_E_ILLEGAL);
    }
    config.qr_level = static_cast<int>(at);
  }
  g.cutter = cutter != 0;
  g.rotation = rotation != 0;
  if (!chars_given) g.line_chars = g.paper_dots / 12;
  g.font = FontForLineChars(g.line_chars, g.paper_dots);
  if (g.font < 0) {
    detail = "\"LineChars\" " + std::to_string(g.line_chars) + " do not fit on " + std::to_string(g.paper_dots) +
             " dots, even in the small font";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  return Status::Ok();
}

}  // namespace opos
