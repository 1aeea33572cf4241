#include "filter_chain.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace texttotill {
namespace {

// The stages running now, for the SIGTERM handler: a cancelled job stops the whole pipeline.
constexpr int kMaxStages = 8;
pid_t g_stages[kMaxStages];
volatile sig_atomic_t g_stage_count = 0;

void ForwardTerminate(int) {
  for (int i = 0; i < g_stage_count; ++i) ::kill(g_stages[i], SIGTERM);
}

// The environment with CONTENT_TYPE replaced.
std::vector<std::string> EnvironmentFor(const std::string& content_type) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "CONTENT_TYPE=", 13) != 0 && std::strncmp(*e, "FINAL_CONTENT_TYPE=", 19) != 0) env.emplace_back(*e);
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

}  // namespace

int RunChain(const std::vector<ChainStage>& stages, const std::vector<std::string>& argv, std::string& error) {
  if (stages.size() > kMaxStages) {
    error = "too many filters";
    return 1;
  }
  struct sigaction forward {};
  forward.sa_handler = ForwardTerminate;
  forward.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &forward, nullptr);
  std::vector<pid_t> pids;
  int input = STDIN_FILENO;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const bool last = i + 1 == stages.size();
    int pipe_fds[2] = {-1, -1};
    if (!last && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != STDIN_FILENO) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (!last) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<std::string> args(argv.begin(), argv.begin() + std::min<std::size_t>(argv.size(), i == 0 ? 6 : 5));
    args.insert(args.begin(), stages[i].program);
    std::vector<std::string> env = EnvironmentFor(stages[i].content_type);
    auto arg_pointers = Pointers(args);
    auto env_pointers = Pointers(env);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, stages[i].program.c_str(), &actions, nullptr, arg_pointers.data(),
                                     env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (input != STDIN_FILENO) ::close(input);
    if (!last) ::close(pipe_fds[1]);
    input = last ? STDIN_FILENO : pipe_fds[0];
    if (failed) {
      error = "cannot start " + stages[i].program + ": " + std::strerror(failed);
      break;
    }
    pids.push_back(pid);
    g_stages[g_stage_count] = pid;
    g_stage_count = g_stage_count + 1;
  }
  if (input != STDIN_FILENO) ::close(input);
  int result = error.empty() ? 0 : 1;
  for (const pid_t pid : pids) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (result == 0) result = code;
  }
  g_stage_count = 0;
  return result;
}

}  // namespace texttotill
