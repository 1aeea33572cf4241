// SPDX-License-Identifier: Apache-2.0
#include "platform/shell/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tillkit {
namespace {

// What the helper processes report through the pipe.
struct Report {
  int kind;  // 1: the started process's id, 2: errno of a failed start
  int value;
};
constexpr int kPid = 1, kError = 2;

void Send(int fd, int kind, int value) {
  Report r{kind, value};
  while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
  }
}

}  // namespace

StartedProcess StartDetachedProcess(const std::string& program,
                                    const std::vector<std::string>& argv,
                                    const std::string& folder) {
  // Everything the children need is made before fork: after it only async-signal-safe calls run.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {-1, errno};

  const pid_t helper = ::fork();
  if (helper < 0) {
    const int error = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return {-1, error};
  }
  if (helper == 0) {
    // The helper starts the program and ends at once, so the program has no parent to wait for it.
    ::close(pipe_fds[0]);
    ::setsid();
    const pid_t child = ::fork();
    if (child < 0) {
      Send(pipe_fds[1], kError, errno);
      ::_exit(1);
    }
    if (child == 0) {
      // Standard input, output and error lead nowhere, as a started window program has no console;
      // no other descriptor of the caller is kept (the report pipe is closed by exec).
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
      }
#ifdef SYS_close_range
      ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
      if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        Send(pipe_fds[1], kError, errno == ENOENT ? ENOTDIR : errno);
        ::_exit(127);
      }
      ::execv(program.c_str(), args.data());
      Send(pipe_fds[1], kError, errno);
      ::_exit(127);
    }
    Send(pipe_fds[1], kPid, child);
    ::_exit(0);
  }

  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
  }
  StartedProcess started;
  Report r{};
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r))
      break;  // end: the program runs, or everything reported
    if (r.kind == kPid) started.pid = r.value;
    if (r.kind == kError) started.error = r.value;
  }
  ::close(pipe_fds[0]);
  if (started.error != 0)
    started.pid = -1;
  else if (started.pid < 0)
    started.error = ECHILD;
  return started;
}

bool ProcessExists(pid_t pid) { return ProcessStartTime(pid) != 0; }

unsigned long long ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks and parentheses: the fields follow its last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields after the name start with the state (field 3); the start time is field 22. A process that
  // has ended but is not yet reaped (Z, X) counts as gone.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return 0;
    if (i == 3 && (field == "Z" || field == "X")) return 0;
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

}  // namespace tillkit
