// SPDX-License-Identifier: Apache-2.0
// A printer by its LDN, reached through the kit's ESC/POS service object exactly as nerolf and every
// OPOS program reach it: the claim keeps other programs off the device while a job prints, the port
// lock keeps a cash drawer on the same line from mixing its bytes in, and the printer's condition
// (DLE EOT) decides whether a job can print now. The device is claimed for a run of jobs and given up
// as soon as the queue is empty.
#pragma once

#include <memory>
#include <string>

#include "opos/service/pos_printer_service.h"
#include "printd/printer_device.h"

namespace printd {

class LdnDevice : public PrinterDevice {
 public:
  explicit LdnDevice(std::string ldn) : ldn_(std::move(ldn)) {}
  ~LdnDevice() override { Idle(); }

  Outcome Print(const SpooledJob& job) override;
  std::vector<PrinterStatus> Status() override;
  void Idle() override;

  // How long a job waits for another program's claim before it is held (and tried again).
  static constexpr opos::Long kClaimWaitMs = 2000;

 private:
  // Opens, claims (waiting up to claim_wait_ms) and enables the device; the outcome when it cannot.
  Outcome Ready(opos::Long claim_wait_ms);
  Outcome Failed(const char* doing) const;

  std::string ldn_;  // GBK, as stored
  std::unique_ptr<opos::PosPrinterService> service_;
  bool claimed_ = false, enabled_ = false;
  opos::Long last_code_ = 0;  // the ResultCode of the step that failed
};

// "ResultCode 114 (OPOS_E_EXTENDED, extended 203 OPOS_EPTR_REC_EMPTY)".
std::string ResultCodeText(opos::Long code, opos::Long extended);

}  // namespace printd
