// SPDX-License-Identifier: Apache-2.0
// The virtual printer's condition, which an operator changes while it serves: the paper roll (there,
// near its end, out), the cover, and the on-line switch. The real-time status answers (DLE EOT 1-4)
// follow it, and while it cannot print (paper out, cover open, off line) it holds what arrives and
// prints it once the fault is cleared, as a receipt printer with a receive buffer does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace vprinter {

// The longest line of the control interface's commands.
constexpr std::size_t kLongestCommandLine = 200;

struct PrinterCondition {
  enum class Paper { Present, NearEnd, Out };
  Paper paper = Paper::Present;
  bool cover_open = false;
  bool offline = false;      // switched off line by the operator
  bool drawer_open = false;  // the cash drawer on the kick-out connector

  // Paper out, cover open or off line: the printer holds what it gets.
  bool Stopped() const { return paper == Paper::Out || cover_open || offline; }
  // The answer byte to DLE EOT n (1-4): the fixed bits 1 and 4 and the bits of the condition.
  unsigned char StatusByte(int n) const;
  // The condition in the words the whole kit uses: "ready", or e.g. "paper out, cover open".
  std::string Words() const;
};

// One line of the control interface, parsed. Commands (words separated by blanks, any case):
//   paper out | paper near-end | paper ok     cover open | cover closed     offline | online
//   normal (paper ok, cover closed, on line)  status (changes nothing)
//   drawer open | drawer closed               (the drawer as a hand opens or shuts it)
struct ControlCommand {
  enum class Kind {
    PaperOut,
    PaperNearEnd,
    PaperOk,
    CoverOpen,
    CoverClosed,
    Offline,
    Online,
    Normal,
    Status,
    DrawerOpen,
    DrawerClosed
  };
  Kind kind = Kind::Status;
};

// Parses one command line (without its line end). The byte-buffer entry point of the control
// interface: any bytes give a command or a false result with `error` saying why.
bool ParseControlCommand(std::string_view line, ControlCommand& out, std::string& error);

// The condition shared between the serving thread and the control interface.
class PrinterState {
 public:
  PrinterCondition Get() const;
  // Applies a parsed command and wakes whoever waits for the printer to print again.
  void Apply(const ControlCommand& command);
  // One control line in, one answer line out: "ok WORDS" or "error WHY".
  std::string HandleLine(std::string_view line);
  // Waits up to wait_ms for the printer to print again (no fault, or stop); true when it prints.
  bool WaitUntilPrinting(int wait_ms) const;
  // A drawer kick opens the drawer; it shuts by itself after close_after_ms (0: only on the control
  // port's "drawer closed").
  void KickDrawer();
  void SetDrawerCloseDelay(int close_after_ms);

 private:
  // A drawer that shuts by itself is shut once its time has come (looked at whenever the state is read).
  void CloseDrawerWhenDue() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable PrinterCondition condition_;
  int drawer_close_after_ms_ = 3000;
  std::chrono::steady_clock::time_point drawer_close_due_{};
  mutable bool drawer_closes_by_itself_ = false;
};

}  // namespace vprinter
