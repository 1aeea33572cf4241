// SPDX-License-Identifier: Apache-2.0
#include "opos/service/status_monitor.h"

#include <chrono>

namespace opos {

// Runs a callback on a background thread at a fixed interval until destruction. The wait between
// calls is also where a stop is noticed, so the destructor need not sit out an interval.
StatusMonitor::StatusMonitor(int interval_ms, std::function<void()> poll)
    : thread_([this, interval_ms, poll = std::move(poll)] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(interval_ms),
                               [this] { return stopping_; })) {
          // The mutex is free during the callback, so the destructor can set stopping_ meanwhile.
          lock.unlock();
          poll();
          lock.lock();
        }
      }) {}

StatusMonitor::~StatusMonitor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace opos
