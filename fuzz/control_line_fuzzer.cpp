// SPDX-License-Identifier: Apache-2.0
// The virtual printer's control port: any line gives exactly one answer line, "ok" and the condition
// or "error" and why, and a refused line changes nothing. Lines are split at LF as the port reads them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opos/vprinter/printer_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vprinter::PrinterState state;
  state.SetDrawerCloseDelay(0);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);

    vprinter::ControlCommand command;
    std::string error;
    const bool parsed = vprinter::ParseControlCommand(line, command, error);
    if (!parsed && error.empty()) __builtin_trap();  // a refusal says why

    const std::string before = state.Get().Words();
    const std::string answer = state.HandleLine(line);
    if (answer.find('\n') != std::string::npos) __builtin_trap();
    if (parsed ? answer.rfind("ok ", 0) != 0 : answer.rfind("error ", 0) != 0) __builtin_trap();
    if (!parsed && state.Get().Words() != before) __builtin_trap();
  }
  return 0;
}
