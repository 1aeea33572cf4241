// SPDX-License-Identifier: Apache-2.0
// Writing and reading a non-blocking descriptor within a time limit, without SIGPIPE.
#pragma once

#include <string>
#include <string_view>

#include "opos/opos_codes.h"

namespace opos::transport {

enum class FdKind { Socket, Other };

// Writes all bytes within timeout_ms (for the whole write). A peer that closed its end gives
// OPOS_E_OFFLINE, a device that vanished OPOS_E_NOHARDWARE, running out of time OPOS_E_TIMEOUT.
Status WriteAll(int fd, FdKind kind, std::string_view bytes, int timeout_ms, std::string& detail);

// Waits up to timeout_ms for input and appends what is there (at most max bytes) to out.
Status ReadSome(int fd, FdKind kind, std::string& out, std::size_t max, int timeout_ms,
                std::string& detail);

// The OPOS result of a failed system call's errno.
Status StatusOfErrno(int error);

// A time limit in milliseconds from now, counted on the monotonic clock.
class Deadline {
 public:
  explicit Deadline(int timeout_ms);
  // Milliseconds left (0 when passed); -1 for no limit.
  int Left() const;

 private:
  long long end_ms_;
};

}  // namespace opos::transport
