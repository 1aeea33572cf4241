// SPDX-License-Identifier: Apache-2.0
// Exclusive use of a device across processes: an flock(2) lock on a file of the prefix,
// $TILLKIT_PREFIX/opos/claims/<device>.lock, named after the device key in hexadecimal so that no
// device name reaches the file system. The kernel releases the lock when the holder ends, however it
// ends.
#pragma once

#include <string>

#include "opos/opos_codes.h"

namespace opos {

class ClaimLock {
 public:
  ClaimLock() = default;
  ~ClaimLock() { Release(); }
  ClaimLock(const ClaimLock&) = delete;
  ClaimLock& operator=(const ClaimLock&) = delete;

  // Takes the lock of the device, waiting up to timeout_ms (OPOS_FOREVER: no limit; 0: one try).
  // OPOS_E_TIMEOUT when another holder kept it; OPOS_E_FAILURE when the lock file cannot be made.
  Status Acquire(const std::string& device_key, Long timeout_ms, std::string& detail);
  void Release();
  bool held() const { return fd_ >= 0; }

  // The lock file of a device.
  static std::string PathOf(const std::string& device_key);

 private:
  int fd_ = -1;
};

}  // namespace opos
