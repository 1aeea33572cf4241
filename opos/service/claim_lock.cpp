// SPDX-License-Identifier: Apache-2.0
#include "opos/service/claim_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include "opos/service/lock_file.h"

namespace opos {

std::string ClaimLock::PathOf(const std::string& device_key) {
  return LockFilePath("claims", device_key);
}

Status ClaimLock::Acquire(const std::string& device_key, Long timeout_ms, std::string& detail) {
  // A claim already held succeeds at once, without comparing device_key with the one that was
  // locked.
  if (held()) return Status::Ok();
  Status status;
  fd_ = TakeFileLock(PathOf(device_key), timeout_ms, status, detail);
  if (status.code == OPOS_E_TIMEOUT) detail = "another program holds the device";
  return status;
}

void ClaimLock::Release() {
  // A second Release does nothing, as fd_ is -1 by then; the descriptor number may already belong
  // to another file.
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace opos
