// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/control_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vprinter {

namespace {

// Runs a line-based command server over TCP, and the client call that talks to it. Serve takes one
// connection at a time; ServeConnection gathers received bytes into lines, passes them to the
// printer state and sends back one answer each. Waits are cut into short polls so that the stop
// flag is noticed.
constexpr int kPollMs = 100;
constexpr int kBacklog = 8;            // operators connect one at a time
constexpr size_t kLongestLine = 1024;  // a longer line is answered with an error and skipped

// send may take only part of the text, so the rest is retried. MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE.
bool SendAll(int fd, std::string text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.erase(0, size_t(n));
  }
  return true;
}

}  // namespace

bool ControlServer::Listen(const std::string& address, int port, std::string& error) {
  return listener_.Listen(address, port, kBacklog, error);
}

void ControlServer::Serve(const std::atomic<bool>& stop) {
  while (!stop) {
    const int connection = listener_.AcceptWithin(kPollMs);
    if (connection < 0) continue;
    ServeConnection(connection, stop);
    ::close(connection);
  }
}

void ControlServer::ServeConnection(int fd, const std::atomic<bool>& stop) {
  std::string pending;
  bool skipping = false;  // inside a line that was too long
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return;
    // A timeout or an interrupted poll goes back to check the stop flag.
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, size_t(n));
    size_t end;
    // One recv may bring several lines or part of one; an unfinished tail waits in pending.
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string answer = skipping ? "error a command line has at most " +
                                                std::to_string(kLongestCommandLine) + " characters"
                                          : state_.HandleLine(line);
      skipping = false;
      if (!SendAll(fd, answer + "\n")) return;
    }
    // Only an unfinished line is left here. At 1025 bytes it is dropped, and the error goes out
    // once its line end arrives.
    if (pending.size() > kLongestLine) {
      pending.clear();
      skipping = true;
    }
  }
}

std::string SendControlCommand(const std::string& address, int port, const std::string& command) {
  sockaddr_in addr{};
  if (!ParseIpv4Address(address, port, addr))
    return "error not an IPv4 address and port: " + address;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Read before close, which may change errno.
    const std::string why = std::generic_category().message(errno);
    if (fd >= 0) ::close(fd);
    return "error cannot reach " + address + ":" + std::to_string(port) + ": " + why;
  }
  std::string answer;
  if (SendAll(fd, command + "\n")) {
    char c;
    while (answer.size() < kLongestLine) {
      pollfd p{fd, POLLIN, 0};
      // Reading byte by byte stops exactly at the line end; the five seconds apply to each byte,
      // not the whole answer.
      if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, &c, 1, 0) != 1 || c == '\n') break;
      answer += c;
    }
  }
  ::close(fd);
  return answer.empty() ? "error no answer from " + address + ":" + std::to_string(port) : answer;
}

}  // namespace vprinter
