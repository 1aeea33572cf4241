// SPDX-License-Identifier: Apache-2.0
// The exclusive lock of the kit's spooler: changes to drivers and printers are made under it, so that
// processes sharing a prefix never add the same printer twice. An flock on spool/spooler.lock.
#pragma once

#include "platform/win_types.h"

namespace tillkit::spooler {

class SpoolLock {
 public:
  SpoolLock();  // waits for the lock
  ~SpoolLock();
  SpoolLock(const SpoolLock&) = delete;
  SpoolLock& operator=(const SpoolLock&) = delete;
  // ERROR_SUCCESS when the lock is held, else why it could not be taken.
  DWORD error() const { return error_; }

 private:
  int fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace tillkit::spooler
