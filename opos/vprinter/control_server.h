// SPDX-License-Identifier: Apache-2.0
// The control interface of the served virtual printer: a second TCP port on which an operator (or a
// test) changes the printer's condition while it serves. One command a line, one answer a line:
// "paper out" -> "ok paper out"; "normal" -> "ok ready"; "bogus" -> "error unknown command ...".
// The commands are those of ParseControlCommand (printer_state.h).
#pragma once

#include "opos/vprinter/printer_state.h"
#include "opos/vprinter/tcp_listener.h"

#include <atomic>
#include <string>

namespace vprinter {

class ControlServer {
 public:
  explicit ControlServer(PrinterState& state) : state_(state) {}
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Binds and listens on an IPv4 address; port 0 picks a free port. False with `error` set.
  bool Listen(const std::string& address, int port, std::string& error);
  int port() const { return listener_.port(); }
  // Serves connections, one after another, until `stop`.
  void Serve(const std::atomic<bool>& stop);

 private:
  void ServeConnection(int fd, const std::atomic<bool>& stop);

  PrinterState& state_;
  TcpListener listener_;
};

// Sends one command to a control interface and returns its answer line (without the line end), or
// an "error ..." line when it cannot be reached. The client side of `vprinter control`.
std::string SendControlCommand(const std::string& address, int port, const std::string& command);

}  // namespace vprinter
