// SPDX-License-Identifier: Apache-2.0
// The bytes of a served job as a printer's receive side takes them from its line (a TCP connection
// or a serial line): real-time status requests (DLE EOT 1-4) are answered the moment they arrive,
// from the printer's condition, and while the printer cannot print (paper out, cover open, off line)
// what arrives is held and handed on only once the fault is cleared. A line that brings nothing for
// its idle timeout has ended (a silent network client must not hold a printer forever).
#pragma once

#include "opos/vprinter/byte_reader.h"
#include "opos/vprinter/printer_state.h"

#include <atomic>
#include <chrono>
#include <string>

namespace vprinter {

class PrinterLineReader : public ByteReader {
 public:
  // idle_timeout zero: the line ends only when its other side closes it (a serial line).
  PrinterLineReader(int fd, const std::atomic<bool>& stop, const PrinterState& state,
                    std::chrono::milliseconds idle_timeout = std::chrono::milliseconds(0))
      : fd_(fd), stop_(stop), state_(state), idle_timeout_(idle_timeout) {}
  // The most a stopped printer holds; past it the line is not read until the printer prints again.
  static constexpr size_t kHeldLimit = 4u << 20;

  void Respond(std::string_view bytes) override;
  bool AnswersStatusOnReceipt() const override { return true; }

 protected:
  size_t ReadMore(uint8_t* into, size_t capacity) override;

 private:
  // Answers the DLE EOT n requests in newly arrived bytes (a request may span two arrivals).
  void AnswerRequests(std::string_view bytes);

  int fd_;
  const std::atomic<bool>& stop_;
  const PrinterState& state_;
  std::chrono::milliseconds idle_timeout_;
  std::string held_;       // arrived, not yet handed to the interpreter
  size_t held_from_ = 0;   // what of held_ was handed on already
  int request_stage_ = 0;  // 0 nothing, 1 after DLE, 2 after DLE EOT
  bool line_ended_ = false;
};

}  // namespace vprinter
