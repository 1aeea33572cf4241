// SPDX-License-Identifier: Apache-2.0
// A script for the script host whose lines are handed out one at a time, with actions of the test
// between them: an action runs when the host asks for the next line, that is after the line before it
// has been carried out. So a test can change the machine (plug in a device, close a window) at a
// chosen point of a run that goes on in its own process.
#pragma once

#include <functional>
#include <istream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

namespace tillkit::testing {

class StepScript : public std::streambuf {
 public:
  struct Step {
    Step(const char* line) : line(line) {}             // NOLINT: a line reads as a step
    Step(std::string line) : line(std::move(line)) {}  // NOLINT
    template <typename Action, typename = std::enable_if_t<std::is_invocable_v<Action&>>>
    Step(Action action) : action(std::move(action)) {}  // NOLINT: so does an action
    std::string line;
    std::function<void()> action;
  };

  explicit StepScript(std::vector<Step> steps) : steps_(std::move(steps)) {}

 protected:
  int_type underflow() override {
    while (next_ < steps_.size()) {
      Step& step = steps_[next_++];
      if (step.action) {
        step.action();
        continue;
      }
      current_ = step.line + "\n";
      setg(current_.data(), current_.data(), current_.data() + current_.size());
      return traits_type::to_int_type(current_[0]);
    }
    return traits_type::eof();
  }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::string current_;
};

}  // namespace tillkit::testing
