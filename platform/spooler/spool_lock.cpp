// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/spool_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/error_text.h"
#include "platform/spooler/embedded_spooler.h"

namespace tillkit::spooler {

// Holds an flock on one file in the spool folder for the object's lifetime. Failure does not
// throw: callers must check error() before changing anything.
SpoolLock::SpoolLock() {
  std::error_code ec;
  std::filesystem::create_directories(SpoolDir(), ec);
  fd_ = ::open((SpoolDir() + "/spooler.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = ErrorFromErrno(errno);
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    // A signal can interrupt the wait; only then is flock called again.
    if (errno != EINTR) {
      error_ = ErrorFromErrno(errno);
      break;
    }
  }
}

SpoolLock::~SpoolLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tillkit::spooler
