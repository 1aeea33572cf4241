// SPDX-License-Identifier: Apache-2.0
// An open device node that a printer's bytes are written to: the one way the layer writes to printers
// (CreateFileA and WriteFile on a USB printer, the spooler sending a job to a port).
//
// The node is opened non-blocking, so that no open or write can hang: a write waits for the device
// to take its bytes (poll), giving up after a time without any progress. Opens lock the node (flock):
// an exclusive open excludes every other, a shared one only exclusive ones; usblp also refuses a
// second opener by itself. A FIFO standing in for a printer is opened for writing only, so that a
// FIFO nobody reads counts as a printer that is not there; a plain file standing in for one is
// appended to. Writing never raises SIGPIPE.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/win_types.h"

namespace tillkit::devices {

class DeviceNode {
 public:
  // ERROR_SUCCESS and the node, or: ERROR_FILE_NOT_FOUND (no such node), ERROR_SHARING_VIOLATION
  // (held elsewhere), ERROR_DEVICE_NOT_CONNECTED (no device behind the node, or no reader of a FIFO),
  // ERROR_ACCESS_DENIED, or another code of the errno.
  static DWORD Open(const std::string& path, bool exclusive, std::unique_ptr<DeviceNode>& node);
  ~DeviceNode();
  DeviceNode(const DeviceNode&) = delete;
  DeviceNode& operator=(const DeviceNode&) = delete;

  // Writes all bytes; `written` tells how many went out. ERROR_TIMEOUT when the device took nothing
  // for stall_timeout_ms, ERROR_DEVICE_NOT_CONNECTED when it went away, ERROR_WRITE_FAULT on an I/O
  // error.
  DWORD Write(const void* data, std::size_t size, std::size_t& written, int stall_timeout_ms);

 private:
  explicit DeviceNode(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tillkit::devices
