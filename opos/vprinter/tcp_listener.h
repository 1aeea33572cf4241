// SPDX-License-Identifier: Apache-2.0
// The listening side of vprinter's TCP ports (the printer port and the control port): binds and
// listens on an IPv4 address, and accepts connections without ever spinning.
//
// When the process runs out of descriptors, a pending connection cannot be accepted, and the listener
// stays readable: a loop of poll and accept would go round at full speed for as long as the clients
// stay. So a spare descriptor is kept: out of descriptors, it is given up for a moment to accept the
// connection and close it at once with a reset (its sender knows it was not served), then taken back.
// It is logged once, and again only after a quiet minute without a refusal.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <string>

namespace vprinter {

class TcpListener {
 public:
  TcpListener();
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds and listens on an IPv4 address with the given backlog; port 0 picks a free port. False with
  // `error` set on failure.
  bool Listen(const std::string& address, int port, int backlog, std::string& error);
  int port() const { return port_; }

  // Waits up to wait_ms for a connection; the connection (close-on-exec), or -1 when none came (or
  // it was refused for want of descriptors).
  int AcceptWithin(int wait_ms);

 private:
  void RefuseForWantOfDescriptors();

  int listener_ = -1;
  int port_ = 0;
  int spare_ = -1;         // a descriptor kept to be given up when none is left
  bool told_out_ = false;  // the running out has been logged, and refusals came since
  std::chrono::steady_clock::time_point last_refusal_;
};

// Parses an IPv4 address and port into out; false when either is not one.
bool ParseIpv4Address(const std::string& address, int port, sockaddr_in& out);

// Closes a connection with a reset, so that its sender learns that nothing of it was served.
void RefuseConnection(int connection);

}  // namespace vprinter
