// SPDX-License-Identifier: Apache-2.0
// The lock of one port across processes: held by a service around each use of the port (a job
// written, a status asked, a drawer kicked), so that a POSPrinter and a CashDrawer on the same line
// never mix their bytes or take each other's answers. A flock on
// $TILLKIT_PREFIX/opos/ports/<port name in hex>.lock, released when the holder lets go or ends.
#pragma once

#include <string>

namespace opos {

class PortLock {
 public:
  // Waits for the lock of the port ("COM3", "IP_192.168.3.100"; without regard to case). A lock file
  // that cannot be made is no lock: the port is used unlocked (as by one process alone).
  explicit PortLock(const std::string& port);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace opos
