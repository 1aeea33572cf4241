// SPDX-License-Identifier: Apache-2.0
// The byte pipe to a printer: a serial line, a TCP connection, or a device node, FIFO or file.
//
// Every operation has a time limit and reports failure as an OPOS result: a device that cannot be
// opened or vanished is OPOS_E_NOHARDWARE, a peer that went away OPOS_E_OFFLINE, a write or read that
// ran out of time OPOS_E_TIMEOUT. Nothing raises SIGPIPE, nothing blocks beyond its limit.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "opos/opos_codes.h"

namespace opos::transport {

// Where and how the device entry says the printer is attached.
struct PortSettings {
  std::string port;          // "COM3", "LPT1" or "IP_192.168.3.100", as stored
  int baud_position = -1;    // position in the rate list (COM ports)
  int parity_position = -1;  // position in the parity list NONE, EVEN, ODD (COM ports)
  int timeout_ms = 5000;     // limit of connecting, of each write and of each status answer
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Writes every byte within the time limit.
  virtual Status Write(std::string_view bytes) = 0;
  // Waits up to timeout_ms for bytes from the printer and appends what arrived (at most max) to out;
  // arriving nothing is no failure (out stays as it was).
  virtual Status Read(std::string& out, std::size_t max, int timeout_ms) = 0;
  // Drops bytes the printer sent that nobody read yet.
  virtual void DiscardInput() = 0;
  // Whether the printer can answer on this line (serial ports and TCP; not FIFOs, files, lp nodes).
  virtual bool TwoWay() const = 0;
  // The port status the kernel keeps for a parallel or USB printer node (LPGETSTATUS); false for
  // anything else (a FIFO, a file, a serial line, a socket), which has no such status.
  virtual bool PortStatus(int& status) { return false; }
  // What was opened, for the trace: "/dev/ttyS0", "192.168.3.100:9100".
  virtual const std::string& Name() const = 0;
  // Why the last failed Write or Read failed, in words.
  virtual const std::string& LastError() const = 0;
};

// A time limit in the words of the kit's messages: "5 s", "0.3 s", "2.25 s".
std::string SecondsText(int ms);

// Opens what the port names: COMn and LPTn through the prefix's dosdevices (a tty is set up as a
// serial line; a FIFO, file or other device node is written as it is), IP_a.b.c.d as a TCP connection
// to port $TILLKIT_NETPORT (default 9100). On failure out stays empty and detail says why.
Status OpenTransport(const PortSettings& settings, std::unique_ptr<Transport>& out,
                     std::string& detail);

}  // namespace opos::transport
