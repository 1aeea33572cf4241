// SPDX-License-Identifier: Apache-2.0
#include "printer_state.h"

#include <chrono>
#include <vector>

namespace vprinter {

namespace {

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(word), word.clear();
    } else {
      word += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

unsigned char PrinterCondition::status_byte(int n) const {
  unsigned char b = kStatusReady;
  switch (n) {
    case 1:  // printer status: bit 2 the drawer connector's pin 3 (high: open), bit 3 off line
      if (drawer_open) b |= 0x04;
      if (stopped()) b |= 0x08;
      break;
    case 2:  // off-line cause: bit 2 cover open, bit 5 stopped at the paper end
      if (cover_open) b |= 0x04;
      if (paper == Paper::out) b |= 0x20;
      break;
    case 4:  // roll paper sensors: bits 2-3 near end, bits 5-6 end (an empty roll is near its end too)
      if (paper != Paper::present) b |= 0x0C;
      if (paper == Paper::out) b |= 0x60;
      break;
    default:  // 3, error cause: no errors
      break;
  }
  return b;
}

std::string PrinterCondition::words() const {
  std::string out;
  auto add = [&out](const char* w) { out += (out.empty() ? "" : ", ") + std::string(w); };
  if (paper == Paper::out) add("paper out");
  if (paper == Paper::near_end) add("paper near end");
  if (cover_open) add("cover open");
  if (offline) add("off line");
  if (out.empty()) out = "ready";
  if (drawer_open) out += ", drawer open";
  return out;
}

bool parse_control_command(std::string_view line, ControlCommand& out, std::string& error) {
  using Kind = ControlCommand::Kind;
  if (line.size() > kLongestCommandLine) {
    error = "a command line has at most " + std::to_string(kLongestCommandLine) + " characters";
    return false;
  }
  const std::vector<std::string> w = split_words(line);
  const struct {
    const char* first;
    const char* second;  // nullptr: a command of one word
    Kind kind;
  } kCommands[] = {
      {"paper", "out", Kind::paper_out},      {"paper", "near-end", Kind::paper_near_end},
      {"paper", "ok", Kind::paper_ok},        {"cover", "open", Kind::cover_open},
      {"cover", "closed", Kind::cover_closed}, {"offline", nullptr, Kind::offline},
      {"online", nullptr, Kind::online},      {"normal", nullptr, Kind::normal},
      {"status", nullptr, Kind::status},
      {"drawer", "open", Kind::drawer_open},  {"drawer", "closed", Kind::drawer_closed},
  };
  for (const auto& c : kCommands) {
    const size_t words = c.second ? 2 : 1;
    if (w.size() == words && w[0] == c.first && (!c.second || w[1] == c.second)) {
      out.kind = c.kind;
      return true;
    }
  }
  error = w.empty() ? "an empty command"
                    : "unknown command (paper out|near-end|ok, cover open|closed, offline, online, normal, status, "
                      "drawer open|closed)";
  return false;
}

PrinterCondition PrinterState::get() const {
  close_drawer_when_due();
  std::lock_guard lock(mutex_);
  return condition_;
}

void PrinterState::close_drawer_when_due() const {
  std::lock_guard lock(mutex_);
  if (drawer_closes_by_itself_ && std::chrono::steady_clock::now() >= drawer_close_due_) {
    condition_.drawer_open = false;
    drawer_closes_by_itself_ = false;
  }
}

void PrinterState::kick_drawer() {
  std::lock_guard lock(mutex_);
  condition_.drawer_open = true;
  drawer_closes_by_itself_ = drawer_close_after_ms_ > 0;
  drawer_close_due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(drawer_close_after_ms_);
}

void PrinterState::set_drawer_close_delay(int close_after_ms) {
  std::lock_guard lock(mutex_);
  drawer_close_after_ms_ = close_after_ms;
}

void PrinterState::apply(const ControlCommand& command) {
  using Kind = ControlCommand::Kind;
  {
    std::lock_guard lock(mutex_);
    PrinterCondition& c = condition_;
    switch (command.kind) {
      case Kind::paper_out: c.paper = PrinterCondition::Paper::out; break;
      case Kind::paper_near_end: c.paper = PrinterCondition::Paper::near_end; break;
      case Kind::paper_ok: c.paper = PrinterCondition::Paper::present; break;
      case Kind::cover_open: c.cover_open = true; break;
      case Kind::cover_closed: c.cover_open = false; break;
      case Kind::offline: c.offline = true; break;
      case Kind::online: c.offline = false; break;
      case Kind::normal: {
        const bool drawer = c.drawer_open;
        c = PrinterCondition{};
        c.drawer_open = drawer;  // the drawer is no fault of the printer
        break;
      }
      case Kind::drawer_open:
        c.drawer_open = true;
        drawer_closes_by_itself_ = false;
        break;
      case Kind::drawer_closed:
        c.drawer_open = false;
        drawer_closes_by_itself_ = false;
        break;
      case Kind::status: break;
    }
  }
  changed_.notify_all();
}

std::string PrinterState::handle_line(std::string_view line) {
  ControlCommand command;
  std::string error;
  if (!parse_control_command(line, command, error)) return "error " + error;
  apply(command);
  return "ok " + get().words();
}

bool PrinterState::wait_until_printing(int wait_ms) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return !condition_.stopped(); });
}

}  // namespace vprinter
