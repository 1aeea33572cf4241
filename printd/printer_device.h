// SPDX-License-Identifier: Apache-2.0
// What the service does with one printer, whatever stands behind its name: an LDN reached through the
// kit's OPOS service object (ldn_device.h) or a CUPS queue (cups_device.h). Used by one thread at a
// time: the printer's queue (print_queue.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printd/job_spool.h"
#include "printd/printer_directory.h"

namespace printd {

// One condition of a printer as pages hear of it in status events.
struct PrinterStatus {
  std::string
      text;  // "OK", "PAPER_OUT", "PAPER_NEAR_END", "DOOR_OPEN", "OFFLINE", "PAUSED", "NOT_AVAILABLE"
  std::string severity;  // "INFO", "WARN", "ERROR"
  int code = 0;  // the UnifiedPOS status (PTR_SUE_*, OPOS_SUE_POWER_*) or CUPS's printer-state
  std::string message;  // in words

  bool operator==(const PrinterStatus& other) const {
    return text == other.text && message == other.message;
  }
};

class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;

  struct Outcome {
    enum class Kind {
      Printed,  // handed over whole
      Held,  // the printer cannot take it now (paper, cover, off line, another program has it): try again
      Refused,  // it never will (the printer is gone, the job is not printable): tell the page
    };
    Kind kind = Kind::Printed;
    std::string
        reason;  // for Held and Refused, with the ResultCode where the OPOS service gave one
  };

  // Sends one job (its copies one after the other).
  virtual Outcome Print(const SpooledJob& job) = 0;
  // The printer's conditions now (at least one; "OK" when nothing is wrong).
  virtual std::vector<PrinterStatus> Status() = 0;
  // Nothing more to print for now: give the device up, so other programs may use it.
  virtual void Idle() {}
};

std::unique_ptr<PrinterDevice> MakeDevice(const PrinterEntry& printer);

}  // namespace printd
