// SPDX-License-Identifier: Apache-2.0
#include "drivers/common/job_cancel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tillfilter {
namespace {

std::atomic<bool> g_cancelled{false};
// The self-pipe: the handlers write to [1], the filter polls [0]. Both ends are non-blocking, so a
// handler never waits on a full pipe (a full pipe already wakes the reader) and draining never
// blocks.
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handlers use these atomics, which must not take a lock");

void Wake() {
  const int saved_errno = errno;  // the interrupted code may be about to read errno
  const int fd = g_wake_write.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void OnTerminate(int) {
  g_cancelled.store(true, std::memory_order_relaxed);
  Wake();
}

void OnChildExit(int) { Wake(); }

void Drain(int fd) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

// SA_RESTART: reads and writes the filter is blocked in carry on, so no call site has to treat
// EINTR as a cancel; the filter learns of it from the flag and the pipe.
void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART | (signal_number == SIGCHLD ? SA_NOCLDSTOP : 0);
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool CatchCancel(std::string& error) {
  ::signal(SIGPIPE, SIG_IGN);
  if (g_wake_read.load() < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = std::string("cannot make the pipe that signals a cancelled job: ") +
              std::generic_category().message(errno);
      return false;
    }
    g_wake_read.store(fds[0]);
    g_wake_write.store(fds[1]);
  }
  Install(SIGTERM, OnTerminate);
  return true;
}

void WakeOnChildExit() { Install(SIGCHLD, OnChildExit); }

const std::atomic<bool>& CancelFlag() { return g_cancelled; }

bool WaitReadable(int fd) {
  const int wake = g_wake_read.load();
  for (;;) {
    if (JobCancelled()) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return true;  // the read that follows reports the fault
    if (wake >= 0 && (fds[1].revents & POLLIN)) Drain(wake);
    if (JobCancelled()) return false;
    if (fds[0].revents != 0) return true;
  }
}

void WaitForSignal() {
  const int wake = g_wake_read.load();
  if (wake < 0) return;
  pollfd fds = {wake, POLLIN, 0};
  while (::poll(&fds, 1, -1) < 0 && errno == EINTR) {
  }
  Drain(wake);
}

}  // namespace tillfilter
