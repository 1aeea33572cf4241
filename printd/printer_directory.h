// SPDX-License-Identifier: Apache-2.0
// The printers a page may print to: the POSPrinter entries of the OPOS store, by LDN, and the CUPS
// queues of the kit's models, by queue name. Names are UTF-8 as pages see them (LDNs are stored as
// GBK). When a queue bears the name of an LDN (without regard to case), the LDN keeps the name and
// the queue is listed as "NAME (CUPS)", so that each name reaches exactly one printer and an existing
// page that prints to the LDN keeps doing so.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace printd {

struct PrinterEntry {
  enum class Kind { Ldn, CupsQueue };
  std::string name;  // as pages see it
  Kind kind = Kind::Ldn;
  std::string target;      // the LDN (GBK, as stored) or the queue name
  std::string driver;      // the model ("KT-31"), or CUPS's make and model
  std::string connection;  // the port ("COM1", "IP_192.168.3.100"), or the queue's device URI
  int paper_dots = 576;    // printable width at 203 dpi: 576 for 80 mm paper, 384 for 58 mm
  bool is_default = false;

  // A stable key of the printer across listings (the kind and the target).
  std::string Key() const { return (kind == Kind::Ldn ? "ldn:" : "cups:") + target; }
};

inline constexpr int kPrinterDpi = 203;

// Every printer, LDNs first in store order, then the queues. The default printer is CUPS's default
// destination when it is a kit queue, else the first LDN.
std::vector<PrinterEntry> ListPrinters();

// The printer a page names: an exact name, else the same without regard to case. One LDN is
// looked up without asking CUPS, so printing to an LDN costs no round trip to the scheduler.
std::optional<PrinterEntry> FindPrinter(const std::string& name);

// qz.printers.find with a query: exact (without case), then starts-with, then contains; nullopt when
// no printer matches.
std::optional<PrinterEntry> MatchPrinter(const std::vector<PrinterEntry>& printers,
                                         const std::string& query);

}  // namespace printd
