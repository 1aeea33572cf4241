// SPDX-License-Identifier: Apache-2.0
#include "filter_chain.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "drivers/common/job_cancel.h"

extern char** environ;

namespace texttotill {
namespace {

// The environment with CONTENT_TYPE replaced.
std::vector<std::string> EnvironmentFor(const std::string& content_type) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "CONTENT_TYPE=", 13) != 0 &&
        std::strncmp(*e, "FINAL_CONTENT_TYPE=", 19) != 0)
      env.emplace_back(*e);
  }
  env.push_back("CONTENT_TYPE=" + content_type);
  env.push_back("FINAL_CONTENT_TYPE=application/vnd.cups-raster");
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Each stage starts as CUPS would start it: SIGTERM and SIGPIPE at their defaults (this process
// ignores SIGPIPE and catches SIGTERM), and no signal blocked.
struct StageAttributes {
  StageAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~StageAttributes() { posix_spawnattr_destroy(&attr); }
  posix_spawnattr_t attr;
};

// The wait status given to a stage that cannot be waited for (someone else reaped it): exit code 1.
constexpr int kLostStage = 1 << 8;

struct Stage {
  pid_t pid = -1;
  bool running = true;
  int status = 0;
};

// The status a stage's end counts for: its exit code, or 128 and the signal that ended it.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int RunChain(const std::vector<ChainStage>& stages, const std::vector<std::string>& argv,
             std::string& error) {
  // A child's end wakes the wait below as a cancel does. Only this loop reaps the stages, so a pid
  // it signals is always one of its own children, running or not yet reaped: never a stranger that
  // was given a reaped stage's number, and never 0 (which would be the whole process group).
  tillfilter::WakeOnChildExit();
  if (tillfilter::JobCancelled()) return 0;
  const StageAttributes attributes;
  std::vector<Stage> started;
  int input = STDIN_FILENO;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const bool last = i + 1 == stages.size();
    int pipe_fds[2] = {-1, -1};
    if (!last && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::generic_category().message(errno);
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != STDIN_FILENO) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (!last) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    const auto kept =
        static_cast<std::ptrdiff_t>(std::min<std::size_t>(argv.size(), i == 0 ? 6 : 5));
    std::vector<std::string> args(argv.begin(), argv.begin() + kept);
    args.insert(args.begin(), stages[i].program);
    std::vector<std::string> env = EnvironmentFor(stages[i].content_type);
    auto arg_pointers = Pointers(args);
    auto env_pointers = Pointers(env);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, stages[i].program.c_str(), &actions, &attributes.attr,
                                     arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (input != STDIN_FILENO) ::close(input);
    if (!last) ::close(pipe_fds[1]);
    input = last ? STDIN_FILENO : pipe_fds[0];
    if (failed) {
      error = "cannot start " + stages[i].program + ": " + std::generic_category().message(failed);
      break;
    }
    started.push_back({pid});
  }
  if (input != STDIN_FILENO) ::close(input);
  // A stage that cannot start leaves the others without their input or output: they end by
  // themselves. A cancel is passed on to every stage still running, once.
  bool passed_on = false;
  for (;;) {
    bool any_running = false;
    for (Stage& stage : started) {
      if (!stage.running) continue;
      const pid_t reaped = ::waitpid(stage.pid, &stage.status, WNOHANG);
      if (reaped == stage.pid) stage.running = false;
      if (reaped < 0 && errno != EINTR) {
        stage.running = false;
        stage.status = kLostStage;
      }
      any_running = any_running || stage.running;
    }
    if (!any_running) break;
    if (tillfilter::JobCancelled() && !passed_on) {
      for (const Stage& stage : started) {
        if (stage.running) ::kill(stage.pid, SIGTERM);
      }
      passed_on = true;
    }
    tillfilter::WaitForSignal();
  }
  if (!error.empty()) return 1;
  if (tillfilter::JobCancelled() && !started.empty()) {
    // Cancelled: the stages before the last were stopped as asked; the job ended well when the
    // last, the one that writes to the printer, ended its page and exited 0.
    const int last = started.back().status;
    return WIFEXITED(last) ? WEXITSTATUS(last) : 1;
  }
  for (const Stage& stage : started) {
    if (const int code = ExitCode(stage.status); code != 0) return code;
  }
  return 0;
}

}  // namespace texttotill
