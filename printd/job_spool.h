// SPDX-License-Identifier: Apache-2.0
// The service's spool: every job a page sent is written here, durably, before the page hears that it
// was accepted, and stays until it has been handed to the printer (or to CUPS). A service killed at
// any moment finds its unprinted jobs here when it starts again and prints them, in the order they
// came. One file per job (job-NUMBER.job: a JSON header line, then the bytes), written whole or not
// at all (platform/durable_file.h). Numbers rise for the life of the spool; the next one is found
// once, at start.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace printd {

struct SpooledJob {
  std::uint64_t number = 0;  // set by Add
  std::string printer;  // the printer's key (PrinterEntry::Key) and its name as the page gave it
  std::string printer_name;
  std::string job_name;
  int copies = 1;
  std::string sender;  // the page's origin, or its certificate's name, for the log
  std::string bytes;
};

class JobSpool {
 public:
  explicit JobSpool(std::string dir) : dir_(std::move(dir)) {}
  ~JobSpool();
  JobSpool(const JobSpool&) = delete;
  JobSpool& operator=(const JobSpool&) = delete;

  // Makes the folder and takes its lock: one service per spool, so that no job prints twice from two
  // services. Reads the jobs waiting there (oldest first) into `waiting`; a file that is not a job
  // is moved aside (.damaged) and named in `damaged`. False with `error` when the spool cannot be used.
  bool Open(std::vector<SpooledJob>& waiting, std::vector<std::string>& damaged,
            std::string& error);

  // Numbers the job and writes it durably. False with `error` (nothing written) on failure.
  bool Add(SpooledJob& job, std::string& error);
  // The job has left for the printer: its file goes.
  bool Remove(std::uint64_t number, std::string& error);

  const std::string& dir() const { return dir_; }

 private:
  std::string PathOf(std::uint64_t number) const;

  std::string dir_;
  int lock_fd_ = -1;
  std::mutex mutex_;
  std::uint64_t next_ = 1;
};

// The header and bytes of a job file, and back (exposed for the fuzz harness and the tests).
std::string JobFileContent(const SpooledJob& job);
bool ParseJobFile(const std::string& content, SpooledJob& job);

}  // namespace printd
