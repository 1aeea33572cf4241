// SPDX-License-Identifier: Apache-2.0
// The lock of one port across processes: held by a service around each use of the port (a job
// written, a status asked, a drawer kicked), so that a POSPrinter and a CashDrawer on the same line
// never mix their bytes or take each other's answers. A flock on
// $TILLKIT_PREFIX/opos/ports/<port name in hex>.lock (lock_file.h), released when the holder lets go
// or ends.
//
// The wait has a deadline: a holder that is stuck (a process stopped in a debugger, a write that
// never ends) must not freeze every other program on the line, which would wait with its own port
// mutex held.
#pragma once

#include <string>

#include "opos/opos_codes.h"

namespace opos {

class PortLock {
 public:
  // Waits up to wait_ms (OPOS_FOREVER: no limit) for the lock of the port ("COM3",
  // "IP_192.168.3.100"; without regard to case). A lock file that cannot be made is no lock: the port
  // is used unlocked (as by one process alone), and status() is success.
  PortLock(const std::string& port, Long wait_ms);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Success, or OPOS_E_TIMEOUT when another program held the port for the whole wait.
  const Status& status() const { return status_; }
  // Why the port could not be had.
  const std::string& detail() const { return detail_; }

 private:
  int fd_ = -1;
  Status status_;
  std::string detail_;
};

}  // namespace opos
