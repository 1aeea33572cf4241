// SPDX-License-Identifier: Apache-2.0
#include "printd/trust/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <system_error>

namespace printd {

// Holds an exclusive flock through an open descriptor: Acquire drops any lock already held, then
// polls until the deadline, and sets fd_ only on success, so Release has nothing to close after a
// failure.
bool StoreLock::Acquire(const std::string& path, std::chrono::milliseconds wait,
                        std::string& error) {
  Release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + ": " + std::generic_category().message(errno);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = path + ": " + std::generic_category().message(errno);
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    // Tested after a try, so a wait of zero still makes one attempt.
    if (now >= deadline) {
      error =
          "another program has been changing the trust store for too long (" + path + " is locked)";
      break;
    }
    // With 4 ms left it sleeps about 4 ms, not 10, and then tries a last time.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(10)));
  }
  ::close(fd);
  return false;
}

void StoreLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the flock
  fd_ = -1;
}

}  // namespace printd
