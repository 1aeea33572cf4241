// SPDX-License-Identifier: Apache-2.0
// What a printer sends back to the status requests: any bytes are read as the condition (three answer
// bytes) or refused, and each byte as the drawer's state or refused. The first byte picks the drawer's
// wiring.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "opos/service/cash_drawer_service.h"
#include "opos/service/printer_condition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  opos::DrawerSettings drawer;
  if (size > 0) {
    drawer.pin = data[0] & 1 ? 5 : 2;
    drawer.open_high = data[0] & 2;
    ++data, --size;
  }
  const std::string_view answers(reinterpret_cast<const char*>(data), size);
  opos::PrinterCondition condition;
  if (opos::ParseConditionAnswers(answers, condition)) {
    if (answers.size() != opos::kConditionAnswerBytes || condition.Words().empty())
      __builtin_trap();
    condition.OutputFault();
    condition.PowerState();
  }
  for (unsigned char answer : answers) {
    bool open = false;
    opos::ParseDrawerStatus(answer, drawer, open);
  }
  return 0;
}
