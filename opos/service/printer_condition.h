// SPDX-License-Identifier: Apache-2.0
// What the printer says about itself: on line or not, cover, receipt paper. Read from the answers to
// the real-time status requests DLE EOT 1, 2 and 4 on a line that answers (serial, TCP), or from the
// port status the kernel keeps for a parallel or USB printer node (LPGETSTATUS). The words are the
// kit's words for a printer's state, the same in the trace, ErrorString, nerolf and vprinter.
#pragma once

#include <string>
#include <string_view>

#include "opos/opos_codes.h"

namespace opos {

struct PrinterCondition {
  bool answered = false;  // false: the printer did not answer (it is off, or not there)
  bool online = true;
  bool cover_open = false;
  bool paper_empty = false;
  bool paper_near_end = false;

  bool operator==(const PrinterCondition&) const = default;
  // What output meets: success, OPOS_E_EXTENDED with OPOS_EPTR_COVER_OPEN or OPOS_EPTR_REC_EMPTY,
  // OPOS_E_OFFLINE for a printer off line for another reason, OPOS_E_NOHARDWARE for no answer.
  Status OutputFault() const;
  // "ready", or e.g. "paper out, cover open", "paper near end", "off line", "no answer".
  std::string Words() const;
  // OPOS_PS_ONLINE, OPOS_PS_OFFLINE (answers but cannot print) or OPOS_PS_OFF (no answer).
  Long PowerState() const;
};

// DLE EOT 1, DLE EOT 2, DLE EOT 4: the printer's, the off-line cause's and the paper sensors' status.
inline constexpr std::string_view kConditionQueries("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
inline constexpr std::size_t kConditionAnswerBytes = 3;

// Reads the three answer bytes to kConditionQueries. False when `answers` is not three bytes that
// each carry the fixed bits of a status answer (bits 1 and 4 set, 0 and 7 clear). The byte-buffer
// entry point for anything a printer sends back.
bool ParseConditionAnswers(std::string_view answers, PrinterCondition& out);

// The port status of a parallel or USB printer node (LPGETSTATUS: bit 5 paper out, bit 4 selected,
// bit 3 no error). The cover cannot be seen there.
PrinterCondition ConditionFromPortStatus(int status);

}  // namespace opos
