// SPDX-License-Identifier: Apache-2.0
// What the service objects (POSPrinter, CashDrawer) keep alike about their calls: the outcome of the
// last one, as ResultCode and LastError report it, and the check every call starts with, that the
// device is open and, where the call needs it, claimed and enabled.
#pragma once

#include <string>

#include "opos/opos_codes.h"

namespace opos {

class CallOutcome {
 protected:
  // Records the outcome (error only when it failed) and returns its code.
  Long Finish(Status status, std::string error = {}) {
    result_ = status;
    error_ = status.ok() ? std::string() : std::move(error);
    return result_.code;
  }
  Long Refuse(Long code, std::string error) {
    return Finish(Status::Error(code), std::move(error));
  }

  // True when the device is as far as a call needs; else the call is refused with OPOS_E_CLOSED,
  // OPOS_E_NOTCLAIMED or OPOS_E_DISABLED, the first that applies.
  bool Ready(bool open, bool claimed, bool enabled, bool need_claimed, bool need_enabled) {
    if (!open) {
      Refuse(OPOS_E_CLOSED, "the device is not open");
      return false;
    }
    if (need_claimed && !claimed) {
      Refuse(OPOS_E_NOTCLAIMED, "the device is not claimed");
      return false;
    }
    if (need_enabled && !enabled) {
      Refuse(OPOS_E_DISABLED, "the device is not enabled");
      return false;
    }
    return true;
  }

  Status result_;
  std::string error_;
};

}  // namespace opos
