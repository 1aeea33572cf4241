// SPDX-License-Identifier: Apache-2.0
// The printer's output in order, written by one worker thread: synchronous calls wait for their
// bytes, asynchronous ones return at once while the device is busy.
//
// When asynchronous output fails (the printer is out of paper, open, off line, or the line failed),
// nothing is lost: the job that failed and everything queued after it are held, from the start of
// that job, and the device is in the error state. Held output is sent again by Resume (a retry, or
// the printer ready again), or dropped by Drop (ClearOutput). A synchronous job that fails is not
// held: its caller hears of the failure and has the bytes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "opos/opos_codes.h"

namespace opos {

class OutputQueue {
 public:
  struct Outcome {
    Status status;
    std::string detail;
  };
  // Writes one job; setup is true for the printer's set-up (ESC @ ...), which goes out whatever the
  // printer's condition.
  using Writer = std::function<Outcome(const std::string& bytes, bool setup)>;
  // Told, on the worker thread, that asynchronous output failed and is held.
  using FailureListener = std::function<void(const Outcome&)>;

  // Starts the worker; writer runs on it, one job at a time.
  explicit OutputQueue(Writer writer, FailureListener on_held = nullptr);
  // Writes what is queued, then stops the worker (held output stays unwritten).
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Queues bytes. With wait, returns once they are written (or failed), with the outcome; held
  // output is tried again before them. Without wait, returns success at once; while output is held,
  // the new bytes are held behind it.
  Outcome Submit(std::string bytes, bool wait, bool setup = false);
  // Waits until nothing is queued or being written.
  void Drain();
  // Drops what waits in the queue and what is held (the job being written finishes) and leaves the
  // error state.
  void Drop();
  // Sends held output again, from the start of the job that failed.
  void Resume();
  // Whether output is held after a failure.
  bool Holding();
  // OPOS_S_BUSY while output is queued or being written, OPOS_S_ERROR while output is held or after a
  // failed asynchronous write, else OPOS_S_IDLE. While busy, waits up to wait_ms for the output to end
  // first, so that callers polling the state do not spin.
  Long State(int wait_ms);
  // The failure of the last asynchronous output, if any.
  Outcome AsyncFailure();

 private:
  struct Job {
    std::string bytes;
    bool waited;
    unsigned long long id;
    bool setup = false;
  };
  void Run();
  void ResumeLocked();

  Writer writer_;
  FailureListener on_held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::deque<Job> held_;
  bool writing_ = false, stopping_ = false, error_ = false;
  Outcome async_failure_;
  unsigned long long next_id_ = 1;
  std::deque<std::pair<unsigned long long, Outcome>> finished_;  // outcomes of waited jobs
  std::thread worker_;
};

}  // namespace opos
