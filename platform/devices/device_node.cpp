// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/device_node.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/device_io.h"

namespace tillkit::devices {
namespace {

DWORD ErrorOfOpen(int error) {
  switch (error) {
    case ENXIO:
    case ENODEV: return ERROR_DEVICE_NOT_CONNECTED;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;  // flock: held elsewhere
    default: return ErrorFromErrno(error);
  }
}

DWORD ErrorOfWrite(int error) {
  switch (error) {
    case EPIPE:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN: return ERROR_DEVICE_NOT_CONNECTED;
    case EIO: return ERROR_WRITE_FAULT;
    default: return ErrorFromErrno(error);
  }
}

long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Blocks SIGPIPE in this thread while it writes, and takes back a SIGPIPE the write raised: a reader
// that went away is an error of the write, not the end of the program.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE);
  }
  ~NoSigpipe() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE)) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec no_wait{0, 0};
      sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

}  // namespace

DWORD DeviceNode::Open(const std::string& path, bool exclusive, std::unique_ptr<DeviceNode>& node) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ErrorOfOpen(errno);
  // A FIFO is written only (so that one without a reader is refused); a plain file standing in for a
  // printer is appended to; a device node is opened for both directions, as printers talk back.
  const int mode = S_ISFIFO(info.st_mode)  ? O_WRONLY
                   : S_ISREG(info.st_mode) ? O_WRONLY | O_APPEND
                                           : O_RDWR;
  const int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrorOfOpen(errno);
  // Held alone (exclusive) or shared with other sharing writers.
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return ErrorOfOpen(error);
  }
  node.reset(new DeviceNode(fd));
  return ERROR_SUCCESS;
}

DeviceNode::~DeviceNode() { ::close(fd_); }

DWORD DeviceNode::Write(const void* data, std::size_t size, std::size_t& written,
                        int stall_timeout_ms) {
  NoSigpipe no_sigpipe;
  written = 0;
  const auto* bytes = static_cast<const char*>(data);
  long long last_progress = NowMs();
  while (written < size) {
    const ssize_t n = ::write(fd_, bytes + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      last_progress = NowMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return ErrorOfWrite(errno);
    const long long left = last_progress + stall_timeout_ms - NowMs();
    if (left <= 0) return ERROR_TIMEOUT;
    pollfd wait{fd_, POLLOUT, 0};
    if (::poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) return ErrorOfWrite(errno);
  }
  return ERROR_SUCCESS;
}

}  // namespace tillkit::devices
