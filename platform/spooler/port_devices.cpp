// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/port_devices.h"

#include <strings.h>
#include <sys/stat.h>

#include "platform/devices/usb_port_numbers.h"
#include "platform/dos_devices.h"

namespace tillkit::spooler {

// Turns a spooler port name into the path a job is written to. USB names are tried first, then
// names starting with LPT in either case, whose path must also exist. Each empty result sets
// reason, which Send puts into the job's status.
std::optional<std::string> PortDevice(const std::string& port, std::string& reason) {
  if (const auto number = devices::ParseUsbPortName(port)) {
    auto node = devices::DeviceNodeOfUsbPort(*number);
    if (!node) reason = "no printer attached holds port " + port;
    return node;
  }
  if (::strncasecmp(port.c_str(), "LPT", 3) == 0) {
    auto path = DosDevicePath(port);
    struct stat info {};
    if (path && ::stat(path->c_str(), &info) == 0) return path;
    reason = path ? port + " names " + *path + ", which is not there" : port + " names no device";
    return std::nullopt;
  }
  reason = "the embedded spooler sends to USB and LPT ports only, not to " + port;
  return std::nullopt;
}

}  // namespace tillkit::spooler
