// SPDX-License-Identifier: Apache-2.0
#include "printd/print_hub.h"

#include "printd/cups_device.h"
#include "printd/ldn_device.h"

namespace printd {

// Gives every printer its own queue, found by the printer's key or made on first use, and passes
// calls on to it. A printer of kind CupsQueue gets a CupsDevice, any other an LdnDevice. Callers
// share one map under mutex_, which covers the lookup but not the call into the queue that
// follows.
std::unique_ptr<PrinterDevice> MakeDevice(const PrinterEntry& printer) {
  if (printer.kind == PrinterEntry::Kind::CupsQueue)
    return std::make_unique<CupsDevice>(printer.target);
  return std::make_unique<LdnDevice>(printer.target);
}

PrinterEntry PrinterOfKey(const std::string& key, const std::string& name) {
  PrinterEntry printer;
  printer.name = name;
  // rfind from position 0 matches a leading prefix only: "cups:LM440-D" gives target "LM440-D",
  // and a key with neither prefix is taken whole as an LDN.
  if (key.rfind("cups:", 0) == 0) {
    printer.kind = PrinterEntry::Kind::CupsQueue;
    printer.target = key.substr(5);
  } else {
    printer.kind = PrinterEntry::Kind::Ldn;
    printer.target = key.rfind("ldn:", 0) == 0 ? key.substr(4) : key;
  }
  if (printer.name.empty()) printer.name = printer.target;
  return printer;
}

PrintHub::~PrintHub() { Stop(); }

void PrintHub::Stop() {
  std::map<std::string, std::unique_ptr<PrintQueue>> queues;
  {
    std::lock_guard lock(mutex_);
    // Destroying a queue joins its thread, which may be in the middle of a job, so the map is
    // emptied under the lock and the queues are destroyed outside it. A second Stop finds nothing
    // to do.
    queues.swap(queues_);
  }
  queues.clear();
}

PrintQueue& PrintHub::QueueOf(const PrinterEntry& printer) {
  std::lock_guard lock(mutex_);
  // A new key gets a null entry, filled below. The reference stays good after the lock is released
  // because entries leave the map only in Stop.
  auto& queue = queues_[printer.Key()];
  if (!queue)
    queue = std::make_unique<PrintQueue>(printer, MakeDevice(printer), spool_, status_sink_);
  return *queue;
}

void PrintHub::Submit(const PrinterEntry& printer, SpooledJob job, PrintQueue::Done done) {
  QueueOf(printer).Submit(std::move(job), std::move(done));
}

void PrintHub::Resume(std::vector<SpooledJob> jobs) {
  for (SpooledJob& job : jobs) {
    PrintQueue& queue = QueueOf(PrinterOfKey(job.printer, job.printer_name));
    queue.Resume(std::move(job));
  }
}

void PrintHub::AddListener(const PrinterEntry& printer) { QueueOf(printer).AddListener(); }
void PrintHub::RemoveListener(const PrinterEntry& printer) { QueueOf(printer).RemoveListener(); }
void PrintHub::ReportStatus(const PrinterEntry& printer) { QueueOf(printer).ReportStatus(); }

}  // namespace printd
