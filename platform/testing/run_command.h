// SPDX-License-Identifier: Apache-2.0
// Runs a command line through the shell for a test: what it printed and how it ended.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tillkit::testing {

struct CommandRun {
  int status;       // the exit status, -1 when the command did not exit
  std::string out;  // its standard output (add 2>&1 to the line for its errors too)
};

// The start of a command line that runs a program under strace: in a sanitizer build the program's
// leak check cannot work while it is traced (LeakSanitizer stops a traced process), so it is off there.
inline const char kStrace[] =
    "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace ";

inline CommandRun RunCommandLine(const std::string& command_line) {
  CommandRun run{-1, {}};
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace tillkit::testing
