// SPDX-License-Identifier: Apache-2.0
// The queues of a CUPS scheduler as the kit reads them (CUPS-Get-Printers), and the printer records
// they stand for (cups_spooler.h says how a queue of the kit differs from any other).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/spooler/cups/client.h"
#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler::cups {

// The settings of a kit printer that CUPS has no place for, kept as default options of its queue
// ("tillkit-driver" is sent and read as the printer attribute "tillkit-driver-default").
inline constexpr const char* kKitOptions[] = {"tillkit-driver", "tillkit-port", "tillkit-datatype",
                                              "tillkit-comment"};

struct Queue {
  std::string name;  // the queue name; all texts UTF-8, as CUPS has them
  std::string info, location, device_uri, make_and_model, state_message;
  int state = IPP_PSTATE_IDLE;
  std::vector<std::string> reasons;
  bool accepting = true, shared = false;
  int jobs = 0;
  std::map<std::string, std::string> kit;  // kKitOptions that are set

  bool of_kit() const { return kit.count("tillkit-driver") > 0; }
  std::string Kit(const char* option) const {
    const auto it = kit.find(option);
    return it == kit.end() ? std::string() : it->second;
  }
};

DWORD ListQueues(Connection& connection, std::vector<Queue>& queues);

// The printer record a queue stands for (texts ANSI).
PrinterRecord RecordOf(const Queue& queue);

// The queue of a printer name: the printer name a queue stands for, else a queue name (both without
// regard to case); nullptr when there is none.
const Queue* FindQueue(const std::vector<Queue>& queues, const std::string& printer_name);

// Lists the queues and finds the printer's (as FindQueue); ERROR_INVALID_PRINTER_NAME when it has none.
DWORD QueueOfPrinter(Connection& connection, const std::string& printer_name, Queue& queue);

}  // namespace tillkit::spooler::cups
