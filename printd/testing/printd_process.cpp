// SPDX-License-Identifier: Apache-2.0
#include "printd/testing/printd_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"

namespace printd::testing {
namespace {

// Quotes text as one shell word. A single quote cannot be escaped inside single quotes, so it
// closes the word, adds an escaped quote and reopens: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string InteropDir() { return tillkit::testing::SourceDir() + "/printd/interop"; }

}  // namespace

// Forks the service and returns once its log names the port, once it has exited, or after 1000
// polls 10 ms apart, about ten seconds. Failure does not throw: port_ stays 0, so tests must check
// started().
PrintdProcess::PrintdProcess(const std::string& log_path, const std::vector<std::string>& extra)
    : log_path_(log_path) {
  std::vector<std::string> args = {tillkit::testing::DistDir() + "/printd", "--port", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
    // Append mode keeps the output of earlier starts when a test restarts the service on the same
    // log.
    std::FILE* log = std::fopen(log_path.c_str(), "a");
    if (log) ::dup2(::fileno(log), 2);
    // The pointers lead into the strings of `args`, which must stay unchanged until execv. The
    // closing nullptr ends the list for it.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The log may hold earlier starts: only what this start writes counts.
  const std::size_t earlier = Log().size();
  // Group 1 is the ws port and group 3 the wss port. The second half is optional, so a service
  // without a secure port matches too and leaves secure_port_ at 0.
  const std::regex listening(
      "listening on ws://localhost:([0-9]+)( and wss://localhost:([0-9]+))?");
  for (int i = 0; i < 1000 && port_ == 0; ++i) {
    const std::string log = Log().substr(earlier);
    std::smatch match;
    if (std::regex_search(log, match, listening)) {
      port_ = std::stoi(match[1]);
      if (match[3].matched) secure_port_ = std::stoi(match[3]);
      break;
    }
    int status = 0;
    // An early exit is noticed without blocking, and the child is reaped here. Clearing pid_ keeps
    // Stop from signalling a process that later gets the same number. After a mere timeout pid_
    // stays set, so the destructor still ends the child.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PrintdProcess::~PrintdProcess() { Stop(SIGTERM); }

void PrintdProcess::Stop(int signal) {
  // This makes a second Stop, or the destructor after one, do nothing. It also keeps -1 away from
  // kill, which would take it as every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  // Blocks until the child is gone, so on return its log is complete and no zombie remains.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Reads the whole file afresh on each call. A file that cannot be opened gives an empty string.
std::string PrintdProcess::Log() const {
  std::ifstream in(log_path_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ClientInstalled() { return std::filesystem::exists(InteropDir() + "/node_modules/qz-tray"); }

std::vector<nlohmann::json> RunSteps(int port, int control_port, const nlohmann::json& steps,
                                     int secure_port, const std::string& ca_file) {
  // mkstemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char name[] = "/tmp/printd-steps-XXXXXX";
  const int fd = ::mkstemp(name);
  const std::string text = steps.dump();
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  // An assignment in front of a command sets the variable for that command alone. Node reads it at
  // startup, so it cannot be handed over as part of the steps.
  const std::string ca = ca_file.empty() ? "" : "NODE_EXTRA_CA_CERTS=" + Quote(ca_file) + " ";
  const auto run = tillkit::testing::RunCommandLine(
      ca + "node " + Quote(InteropDir() + "/qz_steps.mjs") + " --port " + std::to_string(port) +
      " --secure-port " + std::to_string(secure_port) + " --control " +
      std::to_string(control_port) + " " + name);
  ::unlink(name);
  // A failing driver fails the test and shows its output, yet the lines it did print are still
  // returned for further checks.
  EXPECT_EQ(run.status, 0) << run.out;
  return ParseLines(run.out);
}

// Both programs must be on the path; with either one absent the result is false.
bool BrowserInstalled() {
  return tillkit::testing::RunCommandLine("command -v chromium && command -v certutil").status == 0;
}

std::vector<nlohmann::json> RunBrowserSteps(const std::string& scheme, int port, int secure_port,
                                            int control_port, const nlohmann::json& steps) {
  char name[] = "/tmp/printd-browser-steps-XXXXXX";
  const int fd = ::mkstemp(name);
  const std::string text = steps.dump();
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  // The scheme goes into the command unquoted, so callers must pass a plain word such as "http".
  // The driver is also given the path of the printd program.
  const auto run = tillkit::testing::RunCommandLine(
      "node " + Quote(InteropDir() + "/browser_steps.mjs") + " --scheme " + scheme + " --port " +
      std::to_string(port) + " --secure-port " + std::to_string(secure_port) + " --control " +
      std::to_string(control_port) + " --printd " + Quote(tillkit::testing::DistDir() + "/printd") +
      " " + name);
  ::unlink(name);
  EXPECT_EQ(run.status, 0) << run.out;
  return ParseLines(run.out);
}

std::vector<nlohmann::json> ParseLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // A bad line, even an empty one, is recorded as a test failure and left out, so the lines
    // after it are still returned.
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  return lines;
}

nlohmann::json StepOutcome(const std::vector<nlohmann::json>& lines, int i) {
  for (const auto& line : lines) {
    // The contains check must come first, because operator[] on a const object requires the key to
    // exist. The first line with the number wins, and a missing step gives an empty object.
    if (line.contains("step") && line["step"] == i) return line;
  }
  return nlohmann::json::object();
}

std::vector<nlohmann::json> Events(const std::vector<nlohmann::json>& lines) {
  std::vector<nlohmann::json> events;
  for (const auto& line : lines) {
    if (line.contains("event")) events.push_back(line["event"]);
  }
  return events;
}

ProgramRun RunDist(const std::string& program, const std::vector<std::string>& args) {
  std::string command = Quote(tillkit::testing::DistDir() + "/" + program);
  for (const auto& a : args) command += " " + Quote(a);
  // Standard error is merged into the output, so tests can look for messages on either stream in
  // `out`.
  const auto run = tillkit::testing::RunCommandLine(command + " 2>&1");
  return {run.status, run.out};
}

}  // namespace printd::testing
