// SPDX-License-Identifier: Apache-2.0
// The device a spooler port reaches now, for sending a job to it.
#pragma once

#include <optional>
#include <string>

namespace tillkit::spooler {

// USB00n: the device node of the attached USB printer that holds port number n. LPTn: what the
// prefix's dosdevices names for it (platform/dos_devices.h). Nothing, with the reason, when no device
// is there or the port is one the embedded spooler does not send to (COM ports need line settings
// that a printer's port does not keep).
std::optional<std::string> PortDevice(const std::string& port, std::string& reason);

}  // namespace tillkit::spooler
