// SPDX-License-Identifier: Apache-2.0
// A program of the kit run under the script host with its script fed through a pipe, a line at a time,
// so that a test can change the machine between commands and read the transcript as it comes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tillkit::testing {

class ScriptSession {
 public:
  // Starts `program --script -` in `folder`, with `settings` ("NAME=VALUE") added to the environment
  // and standard error going to `error_file`.
  ScriptSession(const std::string& program, const std::string& folder,
                const std::vector<std::string>& settings, const std::string& error_file) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int err = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
      for (const auto& s : settings) ::putenv(const_cast<char*>(s.c_str()));
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::execl(program.c_str(), program.c_str(), "--script", "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~ScriptSession() {
    CloseScript();
    if (pid_ > 0) {
      if (!Exited(20000)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    ::close(from_);
  }
  ScriptSession(const ScriptSession&) = delete;
  ScriptSession& operator=(const ScriptSession&) = delete;

  void Send(const std::string& lines) {
    std::size_t done = 0;
    while (done < lines.size()) {
      const ssize_t n = ::write(to_, lines.data() + done, lines.size() - done);
      if (n <= 0) throw std::runtime_error("the program stopped reading its script");
      done += static_cast<std::size_t>(n);
    }
  }

  // The transcript up to and including the first line that begins with `start` (at most 20 s).
  std::string ReadThrough(const std::string& start) {
    std::string read;
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        const std::string line = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        read += line;
        if (line.compare(0, start.size(), start) == 0) return read;
        continue;
      }
      if (!ReadMore(20000)) return read + pending_;
    }
  }

  // Ends the script; the rest of the transcript, and the exit code in `code`.
  std::string Finish(int& code) {
    CloseScript();
    while (ReadMore(20000)) {
    }
    code = Exited(20000) ? exit_code_ : -1;
    std::string rest = pending_;
    pending_.clear();
    return rest;
  }

 private:
  void CloseScript() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  bool ReadMore(int timeout_ms) {
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(from_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  bool Exited(int timeout_ms) {
    if (pid_ <= 0) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return true;
      }
      ::usleep(10000);
    }
    return false;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int exit_code_ = -1;
  std::string pending_;
};

}  // namespace tillkit::testing
