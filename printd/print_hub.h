// SPDX-License-Identifier: Apache-2.0
// Every printer's queue (print_queue.h), made when a printer is first used and kept while the
// service runs, the spool they share, and where status changes go.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "printd/job_spool.h"
#include "printd/print_queue.h"

namespace printd {

class PrintHub {
 public:
  PrintHub(JobSpool& spool, PrintQueue::StatusSink status_sink)
      : spool_(spool), status_sink_(std::move(status_sink)) {}
  // Stops every queue (each finishes the job it prints).
  ~PrintHub();

  void Submit(const PrinterEntry& printer, SpooledJob job, PrintQueue::Done done);
  // The spool's jobs from before a restart, each to the printer it was sent to.
  void Resume(std::vector<SpooledJob> jobs);
  void AddListener(const PrinterEntry& printer);
  void RemoveListener(const PrinterEntry& printer);
  void ReportStatus(const PrinterEntry& printer);
  // Stops the queues now (before the rest of the service goes away).
  void Stop();

 private:
  PrintQueue& QueueOf(const PrinterEntry& printer);

  JobSpool& spool_;
  PrintQueue::StatusSink status_sink_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<PrintQueue>> queues_;  // by PrinterEntry::Key
};

// The printer a spooled job was sent to, from its key ("ldn:NAME", "cups:QUEUE").
PrinterEntry PrinterOfKey(const std::string& key, const std::string& name);

}  // namespace printd
