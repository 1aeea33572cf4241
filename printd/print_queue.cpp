// SPDX-License-Identifier: Apache-2.0
#include "printd/print_queue.h"

#include <optional>

#include "printd/service_log.h"

namespace printd {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = PrinterDevice::Outcome::Kind;

// Runs a thread that takes work from the front of a deque, spools it, prints it and tells its
// sender. Other threads just append work or change flags and counts under mutex_; device calls,
// spool writes and callbacks happen on the queue's thread with the mutex released, so a slow
// printer does not block callers. A held job stays at the front and is tried again after kRetry,
// while later arrivals are spooled and acknowledged behind it. With no work left, the thread polls
// for listeners and gives up the device.
std::string JobLabel(const SpooledJob& job) {
  return "job " + std::to_string(job.number) + " (" + std::to_string(job.bytes.size()) + " bytes" +
         (job.copies > 1 ? " x" + std::to_string(job.copies) : "") +
         (job.sender.empty() ? "" : " from " + job.sender) + ")";
}

}  // namespace

PrintQueue::PrintQueue(PrinterEntry printer, std::unique_ptr<PrinterDevice> device, JobSpool& spool,
                       StatusSink status_sink)
    : printer_(std::move(printer)),
      device_(std::move(device)),
      spool_(spool),
      status_sink_(std::move(status_sink)) {
  // Started in the body, when all members are constructed, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

PrintQueue::~PrintQueue() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex: otherwise the thread could find due() false, miss the notify and sleep
    // on while join waits for it.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PrintQueue::Submit(SpooledJob job, Done done) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back({std::move(job), false, std::move(done)});
  }
  wake_.notify_all();
}

void PrintQueue::Resume(SpooledJob job) {
  {
    std::lock_guard lock(mutex_);
    // Marked as spooled so that Run does not add it to the spool again. No page waits for it, so
    // done is empty and Tell skips it.
    work_.push_back({std::move(job), true, nullptr});
  }
  wake_.notify_all();
}

void PrintQueue::AddListener() {
  {
    std::lock_guard lock(mutex_);
    ++listeners_;
  }
  wake_.notify_all();
}

void PrintQueue::RemoveListener() {
  std::lock_guard lock(mutex_);
  // No wake is needed, since one listener fewer cannot make due() true.
  if (listeners_ > 0) --listeners_;
}

void PrintQueue::ReportStatus() {
  {
    std::lock_guard lock(mutex_);
    report_now_ = true;
  }
  wake_.notify_all();
}

void PrintQueue::Tell(Work& work, const std::string& refusal) {
  if (!work.done) return;
  // Taken out before the call, so a job is answered at most once: a page told that its job is held
  // hears nothing here when the job prints later.
  Done done = std::move(work.done);
  work.done = nullptr;
  done(refusal);
}

bool PrintQueue::Spool(Work& work) {
  std::string error;
  if (spool_.Add(work.job, error)) {
    work.spooled = true;
    return true;
  }
  LogLine(printer_.name + ": a job could not be spooled, refused: " + error);
  Tell(work, "The print service could not store the job: " + error);
  return false;
}

void PrintQueue::Publish(std::vector<PrinterStatus> statuses, bool always) {
  if (statuses.empty()) return;  // not known now
  if (!always && statuses == published_) return;
  // A forced report is remembered too, so the next poll compares with what was last sent.
  published_ = statuses;
  if (status_sink_) status_sink_(printer_, statuses);
}

void PrintQueue::Run() {
  bool holding = false;
  std::string hold_reason;
  Clock::time_point next_try{}, next_poll{};
  std::optional<Clock::time_point> release_at;  // the device is taken, and is given up then
  std::unique_lock lock(mutex_);
  while (true) {
    const auto unspooled = [&] {
      for (const Work& work : work_) {
        if (!work.spooled) return true;
      }
      return false;
    };
    const auto due = [&] {
      const auto now = Clock::now();
      // While holding, waiting work alone does not wake the thread before next_try, but a job not
      // yet spooled does, so its page is answered without waiting for the printer.
      return stopping_ || report_now_ || (!work_.empty() && (!holding || now >= next_try)) ||
             (holding && unspooled()) || (work_.empty() && listeners_ > 0 && now >= next_poll) ||
             (work_.empty() && release_at && now >= *release_at);
    };
    if (!due()) {
      Clock::time_point until = Clock::time_point::max();
      if (holding && !work_.empty()) until = next_try;
      if (work_.empty() && listeners_ > 0) until = std::min(until, next_poll);
      if (work_.empty() && release_at) until = std::min(until, *release_at);
      // No retry, poll or release is pending, so only a notify can end the wait.
      if (until == Clock::time_point::max())
        wake_.wait(lock, due);
      else
        wake_.wait_until(lock, until, due);
    }
    if (stopping_) break;
    if (report_now_) {
      report_now_ = false;
      lock.unlock();
      Publish(device_->Status(), true);
      lock.lock();
      continue;
    }
    if (holding) {
      // While the printer cannot print, what arrives is spooled and the page told it is safe.
      for (std::size_t i = 0; i < work_.size(); ++i) {
        Work& work = work_[i];  // a deque's elements stay where they are while Submit appends
        if (work.spooled) continue;
        lock.unlock();
        const bool spooled = Spool(work);
        if (spooled) {
          LogLine(printer_.name + ": " + JobLabel(work.job) + " held: " + hold_reason);
          Tell(work, "");
        }
        lock.lock();
        // After erasing index 2 the old index 3 becomes 2, so i steps back to 1 and the loop's ++i
        // returns to 2. At index 0 the unsigned i wraps around and ++i brings it back to 0.
        if (!spooled) work_.erase(work_.begin() + static_cast<std::ptrdiff_t>(i--));
      }
    }
    if (!work_.empty() && (!holding || Clock::now() >= next_try)) {
      // The reference outlives the unlock because only this thread removes work, and appending to
      // a deque does not move its elements.
      Work& work = work_.front();
      lock.unlock();
      if (!work.spooled && !Spool(work)) {
        lock.lock();
        // Spool has already told the page why, so the job is just dropped.
        work_.pop_front();
        continue;
      }
      const PrinterDevice::Outcome outcome = device_->Print(work.job);
      std::string error;
      switch (outcome.kind) {
        case Kind::Printed:
          if (!spool_.Remove(work.job.number, error)) LogLine(printer_.name + ": " + error);
          LogLine(printer_.name + ": " + JobLabel(work.job) + " printed");
          Tell(work, "");
          if (holding) {
            holding = false;
            hold_reason.clear();
            Publish(device_->Status(), false);
          }
          break;
        case Kind::Held:
          // Logged when the reason changes, not at every retry of the same held job.
          if (outcome.reason != hold_reason)
            LogLine(printer_.name + ": " + JobLabel(work.job) + " held: " + outcome.reason);
          hold_reason = outcome.reason;
          holding = true;
          next_try = Clock::now() + kRetry;
          Tell(work, "");
          Publish(device_->Status(), false);
          break;
        case Kind::Refused:
          if (!spool_.Remove(work.job.number, error)) LogLine(printer_.name + ": " + error);
          LogLine(printer_.name + ": " + JobLabel(work.job) + " refused: " + outcome.reason);
          Tell(work, outcome.reason);
          break;
      }
      lock.lock();
      // A held job keeps its place at the front, so the jobs behind it cannot overtake it.
      if (outcome.kind != Kind::Held) work_.pop_front();
      // A job printed at 1000 ms keeps the device until 1300 ms, and another printed at 1200 ms
      // moves that to 1500 ms. After a refusal with nothing else waiting, the device is given up
      // at once.
      release_at =
          Clock::now() + (outcome.kind == Kind::Printed ? kLinger : std::chrono::milliseconds(0));
      continue;
    }
    if (work_.empty() && release_at && Clock::now() >= *release_at) {
      release_at.reset();
      lock.unlock();
      device_->Idle();
      lock.lock();
      continue;
    }
    if (work_.empty() && listeners_ > 0 && Clock::now() >= next_poll) {
      lock.unlock();
      Publish(device_->Status(), false);
      lock.lock();
      // Counted from the end of the query, so a printer slow to answer still gets a full pause
      // between polls.
      next_poll = Clock::now() + kStatusPoll;
    }
  }
}

}  // namespace printd
