// SPDX-License-Identifier: Apache-2.0
#include "opos/service/output_queue.h"

#include <algorithm>
#include <chrono>

namespace opos {

// Runs jobs one at a time on a worker thread and sets failed asynchronous output aside. Submit
// fills jobs_, Run takes from it and calls the writer with the mutex released, and the outcome of
// a waited job returns through finished_ under its id. After a failure asynchronous jobs move to
// held_, until ResumeLocked puts them back in front or Drop discards them. The mutex guards this
// state, and changed_ wakes both the worker and the waiting callers. worker_ is the last member,
// so everything Run uses exists before the thread starts.
OutputQueue::OutputQueue(Writer writer, FailureListener on_held)
    : writer_(std::move(writer)), on_held_(std::move(on_held)), worker_([this] { Run(); }) {}

OutputQueue::~OutputQueue() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !writing_; });
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void OutputQueue::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock as the pop, so that Drain, State and the destructor do not take an
    // empty jobs_ for finished output.
    writing_ = true;
    lock.unlock();
    Outcome outcome = writer_(job.bytes, job.setup);
    lock.lock();
    writing_ = false;
    if (job.waited) finished_.emplace_back(job.id, outcome);
    if (!outcome.status.ok()) {
      // Asynchronous output from the failed job on is held; whoever waits hears of the failure.
      std::deque<Job> rest;
      // If asynchronous job 1 fails with waited job 2 and asynchronous job 3 behind it, 1 and 3
      // are held and 2 ends with job 1's outcome, unwritten.
      if (!job.waited) rest.push_back(std::move(job));
      for (Job& j : jobs_) {
        if (j.waited)
          finished_.emplace_back(j.id, outcome);
        else
          rest.push_back(std::move(j));
      }
      jobs_.clear();
      for (Job& j : rest) held_.push_back(std::move(j));
      // A failed waited job with no asynchronous output behind it does not set the error state.
      if (!held_.empty()) {
        error_ = true;
        async_failure_ = outcome;
        if (on_held_) {
          // The listener runs unlocked because Resume, Drop and the other public methods take this
          // non-recursive mutex.
          lock.unlock();
          on_held_(outcome);
          lock.lock();
        }
      }
    }
    changed_.notify_all();
  }
}

// The caller must hold mutex_. Walking held_ backwards keeps its order: held 1, 2 before queued 3
// becomes 1, 2, 3.
void OutputQueue::ResumeLocked() {
  // Held output goes before anything queued since.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) jobs_.push_front(std::move(*it));
  held_.clear();
  error_ = false;
  changed_.notify_all();
}

OutputQueue::Outcome OutputQueue::Submit(std::string bytes, bool wait, bool setup) {
  std::unique_lock lock(mutex_);
  const unsigned long long id = next_id_++;
  if (!wait && !held_.empty()) {
    held_.push_back({std::move(bytes), false, id, setup});
    return {};
  }
  ResumeLocked();
  jobs_.push_back({std::move(bytes), wait, id, setup});
  changed_.notify_all();
  if (!wait) return {};
  changed_.wait(lock, [&] {
    return std::any_of(finished_.begin(), finished_.end(),
                       [&](const auto& f) { return f.first == id; });
  });
  const auto it = std::find_if(finished_.begin(), finished_.end(),
                               [&](const auto& f) { return f.first == id; });
  Outcome outcome = it->second;
  finished_.erase(it);
  return outcome;
}

void OutputQueue::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && !writing_; });
}

void OutputQueue::Drop() {
  std::unique_lock lock(mutex_);
  // Without an outcome here, the Submit calls waiting for these jobs would never return.
  for (const Job& dropped : jobs_) {
    if (dropped.waited)
      finished_.emplace_back(dropped.id,
                             Outcome{Status::Error(OPOS_E_FAILURE), "output was cleared"});
  }
  jobs_.clear();
  held_.clear();
  changed_.notify_all();
  changed_.wait(lock, [this] { return !writing_; });
  // A job that failed while this waited is held now; it is dropped too.
  held_.clear();
  error_ = false;
}

void OutputQueue::Resume() {
  std::lock_guard lock(mutex_);
  if (!held_.empty()) ResumeLocked();
}

bool OutputQueue::Holding() {
  std::lock_guard lock(mutex_);
  return !held_.empty();
}

Long OutputQueue::State(int wait_ms) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                    [this] { return jobs_.empty() && !writing_; });
  if (!jobs_.empty() || writing_) return OPOS_S_BUSY;
  return error_ || !held_.empty() ? OPOS_S_ERROR : OPOS_S_IDLE;
}

OutputQueue::Outcome OutputQueue::AsyncFailure() {
  std::lock_guard lock(mutex_);
  return error_ ? async_failure_ : Outcome{};
}

}  // namespace opos
