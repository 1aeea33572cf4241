// SPDX-License-Identifier: Apache-2.0
#include "opos/service/printer_condition.h"

#include "opos/escpos/printer_status.h"

namespace opos {
// Decodes a printer's raw status into a PrinterCondition and derives from it the fault that output
// meets, the words and the power state. Both decoders set answered, so a default-constructed
// condition counts as no answer.
Status PrinterCondition::OutputFault() const {
  if (!answered) return Status::Error(OPOS_E_NOHARDWARE);
  // Cover and paper come before the off-line test, since a printer stopped by either can also
  // report itself off line, and the general code would hide the cause.
  if (cover_open) return Status::Extended(OPOS_EPTR_COVER_OPEN);
  if (paper_empty) return Status::Extended(OPOS_EPTR_REC_EMPTY);
  if (!online) return Status::Error(OPOS_E_OFFLINE);
  return Status::Ok();
}

std::string PrinterCondition::Words() const {
  if (!answered) return "no answer";
  std::string out;
  auto add = [&out](const char* w) { out += (out.empty() ? "" : ", ") + std::string(w); };
  if (paper_empty)
    add("paper out");
  else if (paper_near_end)
    add("paper near end");
  if (cover_open) add("cover open");
  // Said only when neither paper nor cover already explains the stop.
  if (!online && !paper_empty && !cover_open) add("off line");
  return out.empty() ? "ready" : out;
}

Long PrinterCondition::PowerState() const {
  if (!answered) return OPOS_PS_OFF;
  return online ? OPOS_PS_ONLINE : OPOS_PS_OFFLINE;
}

bool ParseConditionAnswers(std::string_view answers, PrinterCondition& out) {
  if (answers.size() != kConditionAnswerBytes) return false;
  const auto printer = static_cast<unsigned char>(answers[0]);
  const auto cause = static_cast<unsigned char>(answers[1]);
  const auto paper = static_cast<unsigned char>(answers[2]);
  if (!escpos::IsStatusAnswer(printer) || !escpos::IsStatusAnswer(cause) ||
      !escpos::IsStatusAnswer(paper))
    return false;
  // out is assigned only after all three bytes have passed, so a refused answer leaves it
  // unchanged.
  PrinterCondition c;
  c.answered = true;
  c.online = !(printer & 0x08);
  c.cover_open = cause & 0x04;
  // Either the paper sensor or the off-line cause is enough: 0x72 & 0x60 and 0x32 & 0x20 are both
  // non-zero.
  c.paper_empty = (paper & 0x60) || (cause & 0x20);
  c.paper_near_end = (paper & 0x0C) != 0;
  out = c;
  return true;
}

PrinterCondition ConditionFromPortStatus(int status) {
  PrinterCondition c;
  c.answered = true;
  c.paper_empty = status & 0x20;
  // Both bits are needed: 0x18 is on line, 0x10 or 0x08 alone is not.
  c.online = (status & 0x10) && (status & 0x08);
  return c;
}

}  // namespace opos
