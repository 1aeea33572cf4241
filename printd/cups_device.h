// SPDX-License-Identifier: Apache-2.0
// A printer that is a CUPS queue of the kit's models: a job goes to CUPS as a raw job (CUPS sends
// the bytes to the printer as they are, through the queue's backend), and the queue's
// printer-state-reasons say its condition. CUPS keeps the job durably from the moment it accepts it.
#pragma once

#include <string>

#include "printd/printer_device.h"

namespace printd {

class CupsDevice : public PrinterDevice {
 public:
  explicit CupsDevice(std::string queue) : queue_(std::move(queue)) {}
  Outcome Print(const SpooledJob& job) override;
  std::vector<PrinterStatus> Status() override;

 private:
  std::string queue_;
};

// The conditions printer-state-reasons and printer-state stand for (at least one; "OK" when none).
std::vector<PrinterStatus> StatusOfReasons(const std::vector<std::string>& reasons, int state,
                                           const std::string& state_message);

}  // namespace printd
