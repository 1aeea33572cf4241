// SPDX-License-Identifier: Apache-2.0
// The trust store's writers one at a time, across processes: an flock(2) on a lock file in the store's
// directory, held around each read-modify-write, so that two administrators' changes made at once both
// land. Readers never take it (every file is replaced whole). The kernel drops the lock of a process
// that dies, so a crashed writer never blocks the next one.
#pragma once

#include <chrono>
#include <string>

namespace printd {

class StoreLock {
 public:
  StoreLock() = default;
  ~StoreLock() { Release(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Takes the lock on path (made when missing), waiting at most `wait`. On failure, error says why.
  bool Acquire(const std::string& path, std::chrono::milliseconds wait, std::string& error);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace printd
