// SPDX-License-Identifier: Apache-2.0
// Test helper: tillkit-printd as a child process on a free loopback port, in the test's prefix (the
// environment it inherits), its log kept in a file; and the real qz-tray client driving it through
// interop/qz_steps.mjs under Node.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace printd::testing {

class PrintdProcess {
 public:
  // Starts dist/printd --port 0 plus `extra`; log_path receives its standard error.
  PrintdProcess(const std::string& log_path, const std::vector<std::string>& extra = {});
  ~PrintdProcess();
  PrintdProcess(const PrintdProcess&) = delete;
  PrintdProcess& operator=(const PrintdProcess&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  int secure_port() const { return secure_port_; }  // 0 without --secure-port
  pid_t pid() const { return pid_; }
  // SIGTERM (a clean stop) or SIGKILL, and waits for it.
  void Stop(int signal);
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0, secure_port_ = 0;
  std::string log_path_;
};

// Whether the npm packages of interop/ are installed (npm ci there).
bool ClientInstalled();

// Runs the steps with the real client against the service on port (and the virtual printer's control
// port); each JSON line the driver printed, in order. A line that is not JSON fails the test.
// secure_port: the service's wss:// port, for steps that connect securely (Node trusts the CA in ca_file).
std::vector<nlohmann::json> RunSteps(int port, int control_port, const nlohmann::json& steps,
                                     int secure_port = 0, const std::string& ca_file = "");

// The same steps run inside a page of headless Chromium (interop/browser_steps.mjs), loaded over
// scheme ("http" or "https"); whether Chromium is there to run them.
bool BrowserInstalled();
std::vector<nlohmann::json> RunBrowserSteps(const std::string& scheme, int port, int secure_port,
                                            int control_port, const nlohmann::json& steps);

// The JSON lines of a driver's output.
std::vector<nlohmann::json> ParseLines(const std::string& out);

// The outcome of step i among RunSteps' lines (a null object when it is missing).
nlohmann::json StepOutcome(const std::vector<nlohmann::json>& lines, int i);
// The printer events among them.
std::vector<nlohmann::json> Events(const std::vector<nlohmann::json>& lines);

// Runs a dist program with arguments (shell-quoted here) and gives its output and status.
struct ProgramRun {
  int status;
  std::string out;
};
ProgramRun RunDist(const std::string& program, const std::vector<std::string>& args);

}  // namespace printd::testing
