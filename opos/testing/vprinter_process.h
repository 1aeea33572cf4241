// SPDX-License-Identifier: Apache-2.0
// Test helper: the virtual printer program serving as a network printer (TCP on a free loopback port,
// set as TILLKIT_NETPORT) or as a serial printer (a pseudo-terminal behind a link), with its control
// port, run as a child process and stopped with SIGTERM (which lets it write the job it holds).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace opos::testing {

class VprinterProcess {
 public:
  // program: the vprinter executable; out_dir: where its pages go; tty_link empty: serve TCP.
  // extra: more options of `vprinter serve` (e.g. --drawer-closes MS).
  VprinterProcess(const std::string& program, const std::string& out_dir,
                  const std::string& tty_link = "", const std::vector<std::string>& extra = {});
  ~VprinterProcess();
  VprinterProcess(const VprinterProcess&) = delete;
  VprinterProcess& operator=(const VprinterProcess&) = delete;

  // Whether it started and said where it serves.
  bool started() const { return control_port_ > 0; }
  int control_port() const { return control_port_; }
  // One line to the control port; its answer ("ok paper out"), or "" when there was none.
  std::string Command(const std::string& line);
  // Stops it (SIGTERM) and waits for it: the pages of the last job are written then.
  void Stop();
  // Every page's bytes (job-*-page-*.bin) in order, and whether every page has its PNG.
  std::string PrintedBytes(bool* every_page_has_png = nullptr) const;

 private:
  pid_t pid_ = -1;
  int control_port_ = 0;
  std::string out_dir_;
};

// The environment of a test that drives a control, for the lifetime of this object: the 64-bit
// registry view and the control's trace written to trace_path. On the way out it also drops the
// TILLKIT_NETPORT a network VprinterProcess set, so that no later test talks to a stopped printer.
class ControlTestEnvironment {
 public:
  explicit ControlTestEnvironment(const std::string& trace_path);
  ~ControlTestEnvironment();
  ControlTestEnvironment(const ControlTestEnvironment&) = delete;
  ControlTestEnvironment& operator=(const ControlTestEnvironment&) = delete;
};

// How often `text` occurs in `bytes`.
int Occurrences(const std::string& bytes, const std::string& text);

}  // namespace opos::testing
