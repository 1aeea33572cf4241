// SPDX-License-Identifier: Apache-2.0
#include "opos/transport/fd_io.h"

#include "opos/transport/transport.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace opos::transport {
namespace {

// Writes and reads descriptors within one overall time limit. Both directions try the system call
// first, wait in poll only when it cannot proceed, and then try again. A single Deadline spans all
// rounds of a call, so retries and interrupted waits do not extend the limit. Failures become a
// Status through StatusOfErrno, with a text in detail, and errno 0 stands for time running out.
// The descriptors must be non-blocking, or a system call could outlast the limit.
long long NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits until fd is ready for events or the deadline passes; false on time-out (errno 0) or error.
bool WaitFor(int fd, short events, const Deadline& deadline, short& revents) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Left() is asked anew in each round, so a signal that interrupts poll does not restart the
    // time.
    const int n = ::poll(&p, 1, deadline.Left());
    if (n > 0) {
      // True does not mean the wanted event came: poll also reports errors and hang-ups unasked,
      // so callers must look at revents.
      revents = p.revents;
      return true;
    }
    if (n == 0) {
      // poll does not set errno on a time-out, so a stale value would look like an error.
      errno = 0;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

// write(2) on a pipe or FIFO whose reader left raises SIGPIPE. The signal is blocked in this thread
// for the write and a SIGPIPE it caused is taken out of the pending set, so the process lives on and
// the write reports EPIPE; the process-wide disposition is left as the program set it.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE that was pending before the write is not ours to remove. Standard signals do not
  // queue, so a second one could not be told from it.
  const bool already_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !already_pending) {
    // The zero time-out takes the signal if it is pending and never waits. This has to happen
    // before the old mask returns, or the signal would be delivered at that moment.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // The calls since the write may have changed errno, and WriteAll decides by it.
  errno = saved;
  return n;
}

}  // namespace

// Any negative time-out is stored as -1, meaning no limit. With 0, Left() gives 0 at once, so poll
// only checks and does not wait.
Deadline::Deadline(int timeout_ms) : end_ms_(timeout_ms < 0 ? -1 : NowMs() + timeout_ms) {}

int Deadline::Left() const {
  if (end_ms_ < 0) return -1;
  const long long left = end_ms_ - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

Status StatusOfErrno(int error) {
  switch (error) {
    // Zero is WaitFor's mark for a time-out, not a success.
    case 0:
    case EAGAIN:
    case ETIMEDOUT: return Status::Error(OPOS_E_TIMEOUT);
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ESHUTDOWN: return Status::Error(OPOS_E_OFFLINE);
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
    case EBADF:
    case EACCES:
    case EPERM:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENOTDIR:
    case ELOOP: return Status::Error(OPOS_E_NOHARDWARE);
    default: return Status::Error(OPOS_E_FAILURE);
  }
}

Status WriteAll(int fd, FdKind kind, std::string_view bytes, int timeout_ms, std::string& detail) {
  const Deadline deadline(timeout_ms);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n;
    if (kind == FdKind::Socket) {
      // MSG_NOSIGNAL spares sockets the signal mask work that other descriptors need.
      n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    } else {
      n = WriteWithoutSigpipe(fd, bytes.data() + done, bytes.size() - done);
    }
    if (n > 0) {
      // A partial write is normal: if 600 of 1000 bytes are taken, the next round offers the
      // remaining 400.
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN) {
      short revents = 0;
      if (!WaitFor(fd, POLLOUT, deadline, revents)) {
        const int error = errno;
        detail = error ? std::generic_category().message(error)
                       : "the printer took no data within " + SecondsText(timeout_ms) + " (" +
                             std::to_string(done) + " of " + std::to_string(bytes.size()) +
                             " bytes written)";
        return StatusOfErrno(error);
      }
      // If POLLOUT is set as well, the loop writes again and lets that call report the exact
      // error.
      if ((revents & (POLLERR | POLLHUP | POLLNVAL)) && !(revents & POLLOUT)) {
        detail = "the printer closed the connection";
        return Status::Error(OPOS_E_OFFLINE);
      }
      continue;
    }
    const int error = errno;
    detail = std::generic_category().message(error);
    return StatusOfErrno(error);
  }
  return Status::Ok();
}

Status ReadSome(int fd, FdKind kind, std::string& out, std::size_t max, int timeout_ms,
                std::string& detail) {
  const Deadline deadline(timeout_ms);
  for (;;) {
    char buffer[256];
    const std::size_t want = max < sizeof buffer ? max : sizeof buffer;
    const ssize_t n =
        kind == FdKind::Socket ? ::recv(fd, buffer, want, 0) : ::read(fd, buffer, want);
    if (n > 0) {
      // The first bytes end the call, at most 256 of them even when max is larger, so a caller
      // that expects more has to call again.
      out.append(buffer, static_cast<std::size_t>(n));
      return Status::Ok();
    }
    // On a socket, 0 bytes means the peer finished sending.
    if (n == 0 && kind == FdKind::Socket) {
      detail = "the printer closed the connection";
      return Status::Error(OPOS_E_OFFLINE);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int error = errno;
      detail = std::generic_category().message(error);
      return StatusOfErrno(error);
    }
    // Nothing there yet (a tty read of 0 bytes means the same).
    if (deadline.Left() == 0) return Status::Ok();
    short revents = 0;
    if (!WaitFor(fd, POLLIN, deadline, revents)) {
      // Unlike in WriteAll, running out of time is no error here: the result is Ok and out is
      // unchanged, so callers tell silence from data by looking at out.
      if (errno == 0) return Status::Ok();
      const int error = errno;
      detail = std::generic_category().message(error);
      return StatusOfErrno(error);
    }
    if ((revents & (POLLERR | POLLNVAL)) && !(revents & POLLIN)) {
      detail = "the line reported an error";
      return Status::Error(OPOS_E_NOHARDWARE);
    }
    // With POLLIN also set, bytes sent before the hang-up are still waiting, and the loop reads
    // them first.
    if ((revents & POLLHUP) && !(revents & POLLIN)) {
      if (kind == FdKind::Socket) {
        detail = "the printer closed the connection";
        return Status::Error(OPOS_E_OFFLINE);
      }
      return Status::Ok();  // a tty whose other end is not open yet: nothing to read
    }
  }
}

}  // namespace opos::transport
