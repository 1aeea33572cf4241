// SPDX-License-Identifier: Apache-2.0
#include "printd/consent.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "printd/child_program.h"
#include "printd/service_log.h"

namespace printd {
// Asks the cashier, through a separate dialog program, whether an origin may print, and hands the
// answer to the callbacks waiting for it. Ask queues a callback under its origin and starts a
// detached thread for the first one; RunDialog runs the program there, stores a remembered
// decision in the trust store and answers the whole queue. mutex_ guards the queues and the count
// of open dialogs, which the destructor waits on.
ConsentBroker::ConsentBroker(TrustStore& trust, std::string program, std::string script)
    : trust_(trust), program_(std::move(program)), script_(std::move(script)) {}

ConsentBroker::~ConsentBroker() {
  std::unique_lock lock(mutex_);
  // Detached threads use this object, so it must outlive them.
  done_.wait(lock, [this] { return dialogs_ == 0; });
}

std::string ConsentBroker::ProgramBesideUs() {
  std::error_code ec;
  const auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (const char* name : {"tillkit-printd-consent", "printd-consent"}) {
    if (std::filesystem::exists(dir / name, ec)) return (dir / name).string();
  }
  return {};
}

bool ConsentBroker::CanAsk() const {
  if (program_.empty()) return false;
  // A scripted dialog needs no display.
  if (!script_.empty()) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

void ConsentBroker::Ask(const std::string& origin, std::function<void(bool)> answer) {
  std::lock_guard lock(mutex_);
  auto& waiting = waiting_[origin];
  waiting.push_back(std::move(answer));
  if (waiting.size() > 1) return;  // its dialog is open already
  // Counted before the thread starts, so the destructor cannot miss it.
  ++dialogs_;
  std::thread([this, origin] { RunDialog(origin); }).detach();
}

void ConsentBroker::RunDialog(std::string origin) {
  std::vector<std::string> args = {program_};
  if (!script_.empty()) args.insert(args.end(), {"--script", script_});
  args.push_back(origin);
  // The answer is the last line; under a script the transcript comes before it.
  std::string out;
  if (RunProgram(args, &out) != 0) out.clear();  // no answer: blocked
  std::istringstream lines(out);
  std::string line, answer;
  while (std::getline(lines, line)) {
    if (line == "allow" || line == "allow remember" || line == "block" || line == "block remember")
      answer = line;
  }
  // "allow remember" starts with "allow" and permits; "block remember" or an empty answer denies.
  const bool allowed = answer.rfind("allow", 0) == 0;
  LogLine(origin + ": the cashier answered " + (answer.empty() ? "nothing (blocked)" : answer));
  if (answer.find("remember") != std::string::npos) {
    std::string error;
    if (!trust_.SetOrigin(origin, allowed ? OriginDecision::kAllowed : OriginDecision::kDenied,
                          error)) {
      LogLine(origin + ": the decision could not be remembered: " + error);
    }
  }
  std::vector<std::function<void(bool)>> waiting;
  {
    std::lock_guard lock(mutex_);
    // The queue is taken and erased before the callbacks run, so a later Ask opens a new dialog.
    waiting.swap(waiting_[origin]);
    waiting_.erase(origin);
  }
  // Called without the lock, so a callback may call Ask again without deadlock.
  for (auto& callback : waiting) callback(allowed);
  std::lock_guard lock(mutex_);
  --dialogs_;
  done_.notify_all();
}

}  // namespace printd
