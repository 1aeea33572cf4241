// SPDX-License-Identifier: Apache-2.0
#include "opos/service/port_lock.h"

#include <unistd.h>

#include "opos/service/lock_file.h"
#include "opos/transport/transport.h"

namespace opos {

// Ties the port's lock file to the object's lifetime: the constructor takes the lock through
// TakeFileLock, and the destructor closes the descriptor, which releases it.
PortLock::PortLock(const std::string& port, Long wait_ms) {
  std::string why;
  fd_ = TakeFileLock(LockFilePath("ports", port), wait_ms, status_, why);
  if (status_.code == OPOS_E_TIMEOUT) {
    detail_ = "another program has held the port " + port + " for " +
              transport::SecondsText(wait_ms) + " (\"PortWaitMs\"); " + why;
    return;
  }
  status_ = Status::Ok();  // no lock file: the port is used unlocked
}

PortLock::~PortLock() {
  // fd_ is -1 after a timeout or without a lock file.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace opos
