// SPDX-License-Identifier: Apache-2.0
// The ports the property sheet's port page offers: LPT1:-LPT3:, COM1:-COM4:, the USB printer ports the
// system knows (USB001 ..., from the USB printer interface keys of the registry), and the printer's
// own port when it is none of these.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

struct PortChoice {
  std::string name;         // as the spooler takes it: "LPT1:", "COM3:", "USB001"
  std::string description;  // GBK
};

std::vector<PortChoice> PrinterPorts(const std::string& current_port, LANGID language);
