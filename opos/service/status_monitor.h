// SPDX-License-Identifier: Apache-2.0
// A thread that asks the printer for its condition at a short interval while the device is enabled,
// so that the service knows the paper, the cover and the line between outputs too (and sees a fault
// clear while output waits for it).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace opos {

class StatusMonitor {
 public:
  // Calls poll every interval_ms on its own thread, the first time after one interval.
  StatusMonitor(int interval_ms, std::function<void()> poll);
  // Stops the thread (waiting for a poll under way).
  ~StatusMonitor();
  StatusMonitor(const StatusMonitor&) = delete;
  StatusMonitor& operator=(const StatusMonitor&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace opos
