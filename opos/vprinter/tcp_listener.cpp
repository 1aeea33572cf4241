// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <system_error>

namespace vprinter {

namespace {

// Running out of descriptors again after this long without a refusal is logged again.
constexpr std::chrono::minutes kQuietBeforeTellingAgain{1};

}  // namespace

bool ParseIpv4Address(const std::string& address, int port, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(uint16_t(port));
  return port >= 0 && port <= 65535 && ::inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

void RefuseConnection(int connection) {
  const linger reset{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(connection);
}

TcpListener::TcpListener() : spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}

TcpListener::~TcpListener() {
  if (listener_ >= 0) ::close(listener_);
  if (spare_ >= 0) ::close(spare_);
}

bool TcpListener::Listen(const std::string& address, int port, int backlog, std::string& error) {
  sockaddr_in addr{};
  if (!ParseIpv4Address(address, port, addr)) {
    error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
    return false;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, backlog) != 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
            std::generic_category().message(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return true;
}

int TcpListener::AcceptWithin(int wait_ms) {
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return -1;
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection >= 0) {
    if (told_out_ && std::chrono::steady_clock::now() - last_refusal_ > kQuietBeforeTellingAgain)
      told_out_ = false;
    return connection;
  }
  if (errno == EMFILE || errno == ENFILE) {
    RefuseForWantOfDescriptors();
  } else if (errno == ENOBUFS || errno == ENOMEM) {
    // The kernel is short of memory: waiting a little is all that helps.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  return -1;  // the connection went away before it was accepted (ECONNABORTED, EINTR ...)
}

void TcpListener::RefuseForWantOfDescriptors() {
  if (!told_out_) {
    // strerrordesc_np, not std::error_category: a virtual call is what the sanitizers check through
    // a pipe, which cannot be made while no descriptor is free.
    std::cerr << "vprinter: out of file descriptors (" + std::string(strerrordesc_np(errno)) +
                     "); connections are refused until some are free\n";
    told_out_ = true;
  }
  last_refusal_ = std::chrono::steady_clock::now();
  if (spare_ >= 0) {
    ::close(spare_);
    spare_ = -1;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) RefuseConnection(connection);
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  // Without a spare (taken by another thread's file in the moment between), or when the descriptors
  // are short system-wide, the connection stays pending: the server waits a little before it tries
  // again rather than spin.
  if (spare_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace vprinter
