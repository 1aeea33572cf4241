// SPDX-License-Identifier: Apache-2.0
// Test helpers: device entries in the OPOS store of a temporary prefix, and printers that collect
// what they are sent (a FIFO reader, a loopback TCP printer that answers status queries).
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win_types.h"

namespace opos::testing {

struct TestDevice {
  std::string ldn = "P1";
  std::string key = "KT-31_0";
  std::string prog_id = "Omtrex.posprinter.1";
  std::string port = "LPT1";
  std::map<std::string, DWORD> dwords;  // BaudRate, Parity, Timeout, geometry values ...
  std::string device_class = "POSPrinter";
  bool wow64 = false;
};

// Writes the alias value and the device key; returns the device key's path.
std::string AddDevice(const TestDevice& device);

// dosdevices/<name> -> target in the current prefix.
void LinkPort(const std::string& name, const std::string& target);

// A FIFO whose reader collects everything written to it; the reader can pause and stop.
class FifoPrinter {
 public:
  explicit FifoPrinter(const std::string& path);
  ~FifoPrinter();
  // Stops reading (the pipe fills up) or goes on.
  void Pause(bool paused) { paused_ = paused; }
  // Closes the reading end: writers meet a broken pipe. Open() opens it again.
  void Close();
  void Open();
  // What arrived so far, waiting up to wait_ms for at least `at_least` bytes.
  std::string Received(std::size_t at_least = 0, int wait_ms = 2000);
  const std::string& path() const { return path_; }

 private:
  void Run();
  std::string path_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> paused_{false}, stop_{false};
  std::string received_;
  std::mutex mutex_;
  std::thread reader_;
};

// A loopback TCP printer on a free port (set as TILLKIT_NETPORT): it collects what it gets and
// answers each DLE EOT n with `status` (or stays silent when status is negative).
class TcpPrinter {
 public:
  explicit TcpPrinter(int status = 0x12);
  ~TcpPrinter();
  std::string Received(std::size_t at_least = 0, int wait_ms = 2000);
  int port() const { return port_; }

 private:
  void Run();
  int listen_fd_ = -1, port_ = 0, status_;
  std::atomic<bool> stop_{false};
  std::string received_;
  std::mutex mutex_;
  std::thread server_;
};

}  // namespace opos::testing
