// SPDX-License-Identifier: Apache-2.0
// The virtual printer on the network: a raw TCP printer port (as printers serve on port 9100). Each
// connection is one job; each cut ends a page, written as job-NNNN-page-NN.png with the bytes that
// printed it beside it (job-NNNN-page-NN.bin); notes about the job go to job-NNNN.txt. Real-time
// status requests are answered as they arrive, from the printer's condition (printer_state.h); while
// it cannot print, the printer holds what arrives and prints it once the fault is cleared.
//
// Under load no job is lost: connections are accepted as soon as they arrive (so the kernel's listen
// queue never overflows, where a sender would believe a connection the printer never saw), and wait
// in a queue of kMaxWaiting for one of kWorkers jobs printing side by side; a connection beyond that
// queue is refused at once with a reset, so its sender knows. A connection that sends nothing for the
// idle timeout ends its job, so a silent client holds up no one for long. The jobs side by side are
// one printer's: they share its condition and its cash drawer (PrinterState is thread-safe).
#pragma once

#include "opos/vprinter/printer_options.h"
#include "opos/vprinter/printer_state.h"
#include "opos/vprinter/tcp_listener.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace vprinter {

class PrintServer {
 public:
  PrintServer(std::string out_dir, PrinterOptions options);
  ~PrintServer();
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  // Binds and listens on an IPv4 address; port 0 picks a free port. False with `error` set on failure.
  bool Listen(const std::string& address, int port, std::string& error);
  int port() const { return listener_.port(); }

  // Serves jobs until `stop` turns true (looked at several times a second); jobs running then are
  // finished with what has arrived (held bytes too), and connections still waiting are closed unread
  // (reset). Returns false when writing a page failed.
  bool Serve(const std::atomic<bool>& stop);

  static constexpr int kWorkers = 4;       // jobs printing at once (each spools its rows to a file)
  static constexpr int kMaxWaiting = 256;  // accepted connections waiting for a worker
  // How long a job waits for its next byte before it ends with what has arrived.
  void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }

  // A printer on a serial line (print_server_terminal.cpp): makes a pseudo-terminal and link_path a
  // link to its terminal side, which programs open as a serial port. False with `error` set.
  bool OpenTerminal(const std::string& link_path, std::string& error);
  // Serves the terminal until `stop`: each time a program opens it and closes it again is one job.
  // The link is removed at the end.
  bool ServeTerminal(const std::atomic<bool>& stop);

  // Pages written so far, for logging.
  long pages_written() const { return pages_written_; }

  // The printer's condition, which the control interface (control_server.h) changes.
  PrinterState& state() { return state_; }

 private:
  // One job from a connection or the terminal; idle_timeout zero waits for the line's end however long.
  bool ServeJob(int connection, const std::atomic<bool>& stop,
                std::chrono::milliseconds idle_timeout);
  // The next job's number: above every job the folder held when the first job began, and above
  // every job since.
  long long NextJobNumber();
  long long HighestJobInFolder() const;

  std::string out_dir_;
  PrinterOptions options_;
  TcpListener listener_;
  std::chrono::milliseconds idle_timeout_{std::chrono::seconds(30)};
  std::atomic<long> pages_written_{0};
  std::mutex numbers_mutex_;
  long long next_job_ = 0;  // 0: the folder is not read yet
  PrinterState state_;
  int terminal_ = -1;  // the pseudo-terminal's master side
  std::string terminal_link_;
};

}  // namespace vprinter
