// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/printer_state.h"

#include "opos/escpos/printer_status.h"

#include <chrono>
#include <vector>

namespace vprinter {

namespace {

// Turns operator command lines into changes of one shared printer condition, and renders that
// condition as status bytes and words. A control line is split into lower-case words, matched
// against a command table, applied under the mutex and answered with the resulting condition.
// Applying a command also wakes threads waiting for the printer to print again. No timer thread
// shuts a kicked drawer: its due time is checked when the condition is read through Get().
std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    } else {
      // Only ASCII capitals are folded, independent of locale; other bytes pass through unchanged.
      word += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  // The last word has no blank after it to push it out of the loop.
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

// Each answer starts from the fixed bits (0x12) and ORs in the condition. With the paper out, n =
// 4 gives 0x12 | 0x0C | 0x60 = 0x7E; with only the cover open, n = 1 gives 0x1A.
unsigned char PrinterCondition::StatusByte(int n) const {
  unsigned char b = opos::escpos::kStatusFixedBits;  // nothing to tell
  switch (n) {
    case 1:  // printer status: bit 2 the drawer connector's pin 3 (high: open), bit 3 off line
      if (drawer_open) b |= 0x04;
      if (Stopped()) b |= 0x08;
      break;
    case 2:  // off-line cause: bit 2 cover open, bit 5 stopped at the paper end
      if (cover_open) b |= 0x04;
      if (paper == Paper::Out) b |= 0x20;
      break;
    case 4:  // roll paper sensors: bits 2-3 near end, bits 5-6 end (an empty roll is near its end too)
      if (paper != Paper::Present) b |= 0x0C;
      if (paper == Paper::Out) b |= 0x60;
      break;
    default:  // 3, error cause: no errors
      break;
  }
  return b;
}

std::string PrinterCondition::Words() const {
  std::string out;
  auto add = [&out](const char* w) { out += (out.empty() ? "" : ", ") + std::string(w); };
  if (paper == Paper::Out) add("paper out");
  if (paper == Paper::NearEnd) add("paper near end");
  if (cover_open) add("cover open");
  if (offline) add("off line");
  if (out.empty()) out = "ready";
  // Added after the "ready" fallback, because an open drawer does not stop printing: the result
  // can be "ready, drawer open".
  if (drawer_open) out += ", drawer open";
  return out;
}

bool ParseControlCommand(std::string_view line, ControlCommand& out, std::string& error) {
  using Kind = ControlCommand::Kind;
  // Checked before splitting, so an overlong line costs no word copies; exactly 200 characters
  // still pass.
  if (line.size() > kLongestCommandLine) {
    error = "a command line has at most " + std::to_string(kLongestCommandLine) + " characters";
    return false;
  }
  const std::vector<std::string> w = SplitWords(line);
  const struct {
    const char* first;
    const char* second;  // nullptr: a command of one word
    Kind kind;
  } kCommands[] = {
      {"paper", "out", Kind::PaperOut},         {"paper", "near-end", Kind::PaperNearEnd},
      {"paper", "ok", Kind::PaperOk},           {"cover", "open", Kind::CoverOpen},
      {"cover", "closed", Kind::CoverClosed},   {"offline", nullptr, Kind::Offline},
      {"online", nullptr, Kind::Online},        {"normal", nullptr, Kind::Normal},
      {"status", nullptr, Kind::Status},        {"drawer", "open", Kind::DrawerOpen},
      {"drawer", "closed", Kind::DrawerClosed},
  };
  for (const auto& c : kCommands) {
    const size_t words = c.second ? 2 : 1;
    // The count is compared first, which keeps w[0] and w[1] in range and rejects extra words such
    // as "status now". On failure `out` stays untouched.
    if (w.size() == words && w[0] == c.first && (!c.second || w[1] == c.second)) {
      out.kind = c.kind;
      return true;
    }
  }
  error =
      w.empty()
          ? "an empty command"
          : "unknown command (paper out|near-end|ok, cover open|closed, offline, online, normal, status, "
            "drawer open|closed)";
  return false;
}

PrinterCondition PrinterState::Get() const {
  // Must run before the lock below: it takes the same non-recursive mutex itself.
  CloseDrawerWhenDue();
  std::lock_guard lock(mutex_);
  return condition_;
}

void PrinterState::CloseDrawerWhenDue() const {
  std::lock_guard lock(mutex_);
  if (drawer_closes_by_itself_ && std::chrono::steady_clock::now() >= drawer_close_due_) {
    condition_.drawer_open = false;
    drawer_closes_by_itself_ = false;
  }
}

void PrinterState::KickDrawer() {
  std::lock_guard lock(mutex_);
  condition_.drawer_open = true;
  // With a delay of 0 the flag stays false, so the due time is never looked at. A new kick
  // restarts the delay.
  drawer_closes_by_itself_ = drawer_close_after_ms_ > 0;
  drawer_close_due_ =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(drawer_close_after_ms_);
}

void PrinterState::SetDrawerCloseDelay(int close_after_ms) {
  std::lock_guard lock(mutex_);
  // Takes effect at the next kick; a due time already set is kept.
  drawer_close_after_ms_ = close_after_ms;
}

void PrinterState::Apply(const ControlCommand& command) {
  using Kind = ControlCommand::Kind;
  {
    std::lock_guard lock(mutex_);
    PrinterCondition& c = condition_;
    switch (command.kind) {
      case Kind::PaperOut: c.paper = PrinterCondition::Paper::Out; break;
      case Kind::PaperNearEnd: c.paper = PrinterCondition::Paper::NearEnd; break;
      case Kind::PaperOk: c.paper = PrinterCondition::Paper::Present; break;
      case Kind::CoverOpen: c.cover_open = true; break;
      case Kind::CoverClosed: c.cover_open = false; break;
      case Kind::Offline: c.offline = true; break;
      case Kind::Online: c.offline = false; break;
      case Kind::Normal: {
        const bool drawer = c.drawer_open;
        c = PrinterCondition{};
        c.drawer_open = drawer;  // the drawer is no fault of the printer
        break;
      }
      case Kind::DrawerOpen:
        c.drawer_open = true;
        // Cancels a pending automatic close, so a drawer opened by command stays open until it is
        // closed by command or kicked again.
        drawer_closes_by_itself_ = false;
        break;
      case Kind::DrawerClosed:
        c.drawer_open = false;
        drawer_closes_by_itself_ = false;
        break;
      case Kind::Status: break;
    }
  }
  // Sent after the mutex is released, so woken threads can take it at once; they recheck
  // Stopped(), which makes a wake-up without a relevant change harmless.
  changed_.notify_all();
}

std::string PrinterState::HandleLine(std::string_view line) {
  ControlCommand command;
  std::string error;
  if (!ParseControlCommand(line, command, error)) return "error " + error;
  Apply(command);
  // Reads back through Get(), so a drawer whose time has come is already reported shut.
  return "ok " + Get().Words();
}

bool PrinterState::WaitUntilPrinting(int wait_ms) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so a printer that can print returns true immediately;
  // on timeout the result is its final value.
  return changed_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                           [this] { return !condition_.Stopped(); });
}

}  // namespace vprinter
