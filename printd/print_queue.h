// SPDX-License-Identifier: Apache-2.0
// One printer's queue: a thread that owns the printer's device (printer_device.h) and does
// everything with it, one thing at a time, so jobs from many pages never interleave on paper and
// each page's jobs print in the order it sent them.
//
// A job a page sends is written to the spool first (job_spool.h), then printed. The page hears of it
// once it is safe: printed, or held because the printer cannot print now (out of paper, cover open,
// off line, claimed by another program) -- a held job stays in the spool and prints when the printer
// is ready again; the page hears of it then through status events. A job the printer refuses for
// good (the LDN is gone, CUPS refused it) is reported to the page with the reason and leaves the spool.
//
// While a page listens for the printer's status, the idle queue asks the printer every
// kStatusPoll and reports changes. The device is given up kLinger after the last job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "printd/job_spool.h"
#include "printd/printer_device.h"
#include "printd/printer_directory.h"

namespace printd {

class PrintQueue {
 public:
  // Called on the queue's thread: "" when the job is printed or safely held, else why it was refused.
  using Done = std::function<void(const std::string& refusal)>;
  // Called on the queue's thread with the printer's conditions when they changed (or when asked).
  using StatusSink =
      std::function<void(const PrinterEntry& printer, const std::vector<PrinterStatus>& statuses)>;

  static constexpr std::chrono::milliseconds kRetry{500};
  static constexpr std::chrono::milliseconds kStatusPoll{1000};
  // How long the device stays taken after the last job: a page printing receipts one after the other
  // (or a burst of pages) finds it ready, without opening, claiming and enabling it for each.
  static constexpr std::chrono::milliseconds kLinger{300};

  PrintQueue(PrinterEntry printer, std::unique_ptr<PrinterDevice> device, JobSpool& spool,
             StatusSink status_sink);
  // Finishes the job being printed; what waits stays in the spool for the next start.
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  // A page's job: spooled, then printed; done is told as above.
  void Submit(SpooledJob job, Done done);
  // A job found in the spool at start.
  void Resume(SpooledJob job);
  // Listeners of the printer's status: while there are any, the idle queue polls.
  void AddListener();
  void RemoveListener();
  // Asks the printer now and reports its conditions whether they changed or not.
  void ReportStatus();

  const PrinterEntry& printer() const { return printer_; }

 private:
  struct Work {
    SpooledJob job;
    bool spooled = false;
    Done done;  // empty once told
  };
  void Run();
  // Writes unspooled work to the spool; false (and the work told and dropped) when that fails.
  bool Spool(Work& work);
  void Tell(Work& work, const std::string& refusal);
  void Publish(std::vector<PrinterStatus> statuses, bool always);

  PrinterEntry printer_;
  std::unique_ptr<PrinterDevice> device_;
  JobSpool& spool_;
  StatusSink status_sink_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> work_;
  int listeners_ = 0;
  bool report_now_ = false;
  bool stopping_ = false;
  std::vector<PrinterStatus> published_;  // queue thread only
  std::thread thread_;
};

}  // namespace printd
