// The virtual printer on the network: a raw TCP printer port (as printers serve on port 9100). Each
// connection is one job; each cut ends a page, written as job-NNNN-page-NN.png with the bytes that
// printed it beside it (job-NNNN-page-NN.bin); notes about the job go to job-NNNN.txt. Real-time
// status requests are answered as they arrive, from the printer's condition (printer_state.h); while
// it cannot print, the printer holds what arrives and prints it once the fault is cleared.
#pragma once

#include "printer_options.h"
#include "printer_state.h"

#include <atomic>
#include <string>

namespace vprinter {

class PrintServer {
public:
  PrintServer(std::string out_dir, PrinterOptions options);
  ~PrintServer();
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  // Binds and listens on an IPv4 address; port 0 picks a free port. False with `error` set on failure.
  bool listen(const std::string& address, int port, std::string& error);
  int port() const { return port_; }

  // Serves jobs one after another until `stop` turns true (looked at several times a second); a job
  // running then is finished with what has arrived. Returns false when writing a page failed.
  bool serve(const std::atomic<bool>& stop);

  // A printer on a serial line (print_server_terminal.cpp): makes a pseudo-terminal and link_path a
  // link to its terminal side, which programs open as a serial port. False with `error` set.
  bool open_terminal(const std::string& link_path, std::string& error);
  // Serves the terminal until `stop`: each time a program opens it and closes it again is one job.
  // The link is removed at the end.
  bool serve_terminal(const std::atomic<bool>& stop);

  // Pages written so far, for logging.
  long pages_written() const { return pages_written_; }

  // The printer's condition, which the control interface (control_server.h) changes.
  PrinterState& state() { return state_; }

private:
  bool serve_job(int connection, const std::atomic<bool>& stop);
  int next_job_number() const;

  std::string out_dir_;
  PrinterOptions options_;
  int listener_ = -1;
  int port_ = 0;
  long pages_written_ = 0;
  PrinterState state_;
  int terminal_ = -1;  // the pseudo-terminal's master side
  std::string terminal_link_;
};

}  // namespace vprinter
