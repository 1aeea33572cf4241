// SPDX-License-Identifier: Apache-2.0
#include "platform/dos_devices.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/environment.h"

namespace tillkit {
namespace {

// Resolves a Windows port name to the path to open. DosDevicePath drops one trailing colon, checks
// the rest as COM and as LPT, and searches the prefix's dosdevices folder; the port number builds
// a default path only when that search finds nothing. A folder that cannot be opened counts as
// having no entry.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of the folder named like name without regard to case, or nothing.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = folder + "/" + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// "COM" or "LPT" followed by a number without leading zeros, within the port range of its kind.
std::optional<int> PortNumber(const std::string& name, const char* kind, int highest) {
  if (name.size() < 4 || ::strncasecmp(name.c_str(), kind, 3) != 0) return std::nullopt;
  const std::string digits = name.substr(3);
  // Three digits at most keep std::stoi from overflowing; COM1000 stops here, COM257 at the range
  // check.
  if (digits[0] == '0' || digits.size() > 3) return std::nullopt;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const int n = std::stoi(digits);
  if (n < 1 || n > highest) return std::nullopt;
  return n;
}

}  // namespace

std::string DosDevicesDir() { return PrefixDir() + "/dosdevices"; }

std::optional<std::string> DosDevicePath(const std::string& port_name) {
  std::string name = port_name;
  if (!name.empty() && name.back() == ':') name.pop_back();
  const auto com = PortNumber(name, "COM", 256);
  const auto lpt = PortNumber(name, "LPT", 9);
  if (!com && !lpt) return std::nullopt;
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The name is known to be letters and digits by now, so it cannot lead out of the folder.
  if (auto entry = FindEntry(DosDevicesDir(), lower)) return entry;

  const std::string dev = EnvOr("TILLKIT_DEVROOT", "/dev");
  // Windows counts ports from 1, the device nodes from 0: COM16 opens ttyS15.
  if (com) return dev + "/ttyS" + std::to_string(*com - 1);
  const std::string usb = dev + "/usb/lp" + std::to_string(*lpt - 1);
  if (Exists(usb)) return usb;
  return dev + "/lp" + std::to_string(*lpt - 1);
}

}  // namespace tillkit
