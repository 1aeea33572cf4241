// SPDX-License-Identifier: Apache-2.0
#include "opos/testing/vprinter_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace opos::testing {
namespace {

// A line from a pipe, waiting up to 5 s.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // The limit applies to each byte, not to the whole line. A time-out, an error or end of file
    // returns what was read so far, so an empty result can mean that nothing came. Reading single
    // bytes leaves the following line in the pipe for the next call.
    if (::poll(&p, 1, 5000) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

int PortOf(const std::string& line) {
  const auto colon = line.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

}  // namespace

VprinterProcess::VprinterProcess(const std::string& program, const std::string& out_dir,
                                 const std::string& tty_link, const std::vector<std::string>& extra)
    : out_dir_(out_dir) {
  std::filesystem::create_directories(out_dir);
  int out[2];
  if (::pipe(out) != 0) return;
  // Port 0 asks for any free port; the one chosen is learned from the lines the child prints.
  std::vector<std::string> args = {program, "serve", "--out", out_dir, "--control", "127.0.0.1:0"};
  if (tty_link.empty())
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
  else
    args.insert(args.end(), {"--tty", tty_link});
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = ::fork();
  // The child's standard output becomes the pipe. If execv fails, _exit ends the child without
  // running the exit handlers it inherited from the test, and the parent then reads end of file
  // instead of a port.
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until execv, which also
    // needs the closing null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The two reads depend on the order in which the child prints its lines: control port first,
  // then where it serves. The parent has closed its copy of the writing end, so a child that dies
  // ends the read early.
  control_port_ = PortOf(ReadLine(out[0]));  // "control on 127.0.0.1:PORT"
  const std::string serving =
      ReadLine(out[0]);  // "listening on 127.0.0.1:PORT" or "serving on LINK"
  if (tty_link.empty()) ::setenv("TILLKIT_NETPORT", std::to_string(PortOf(serving)).c_str(), 1);
  // Without the second line the start counts as failed, even if the control port was announced.
  // pid_ stays set, so Stop still ends the child.
  if (serving.empty()) control_port_ = 0;
  ::close(out[0]);
}

VprinterProcess::~VprinterProcess() { Stop(); }

void VprinterProcess::Stop() {
  // Covers a failed fork and a second Stop, such as the destructor's after an explicit one. The
  // check matters because kill with -1 would signal every process the test may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string VprinterProcess::Command(const std::string& line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(control_port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string sent = line + "\n";
    // A failed connection or a partial send leaves the answer empty.
    if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size()))
      answer = ReadLine(fd);
  }
  ::close(fd);
  return answer;
}

std::string VprinterProcess::PrintedBytes(bool* every_page_has_png) const {
  // In printing order: by job, then page, as numbers (a job of 100 pages or more has wider numbers).
  std::vector<std::pair<std::pair<long, long>, std::string>> numbered;
  for (const auto& e : std::filesystem::directory_iterator(out_dir_)) {
    long job = 0, page = 0;
    if (e.path().extension() == ".bin" &&
        std::sscanf(e.path().filename().c_str(), "job-%ld-page-%ld.bin", &job, &page) == 2) {
      numbered.push_back({{job, page}, e.path().string()});
    }
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> pages;
  for (auto& [order, path] : numbered) pages.push_back(std::move(path));
  std::string bytes;
  bool all = true;
  for (const auto& page : pages) {
    std::ifstream in(page, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes += s.str();
    // Swaps the four characters of ".bin" for ".png" and looks for that file beside the page.
    all = all && std::filesystem::exists(page.substr(0, page.size() - 4) + ".png");
  }
  // No pages at all reports false, so a test cannot pass on an empty directory.
  if (every_page_has_png) *every_page_has_png = all && !pages.empty();
  return bytes;
}

ControlTestEnvironment::ControlTestEnvironment(const std::string& trace_path) {
  ::setenv("TILLKIT_WOW64", "0", 1);
  ::setenv("TILLKIT_OPOS_TRACE", trace_path.c_str(), 1);
}

ControlTestEnvironment::~ControlTestEnvironment() {
  ::unsetenv("TILLKIT_WOW64");
  ::unsetenv("TILLKIT_OPOS_TRACE");
  ::unsetenv("TILLKIT_NETPORT");
}

// Counts without overlap, since the search resumes after each match: "aa" occurs once in "aaa".
// The text needs at least one character for the search to advance.
int Occurrences(const std::string& bytes, const std::string& text) {
  int n = 0;
  for (std::size_t at = bytes.find(text); at != std::string::npos;
       at = bytes.find(text, at + text.size()))
    ++n;
  return n;
}

}  // namespace opos::testing
