// SPDX-License-Identifier: Apache-2.0
// The service object of "Omtrex.posprinter.1": a receipt printer that speaks ESC/POS, on the port its
// device entry names.
//
// Device life as UnifiedPOS defines it: opened (State idle) -> claimed (exclusive across processes)
// -> enabled (the port is open, a printer that can answer has answered DLE EOT, ESC @ has set it up)
// -> printing -> disabled -> released -> closed. Output methods need the device enabled.
// TransactionPrint collects output until PTR_TP_NORMAL sends it as one piece: inside it the print
// calls only check and buffer, and the printer's condition is decided at the end, which fails with
// the fault and keeps the transaction whole until its bytes are written; with AsyncMode the
// print methods queue their bytes and return, State is busy until they are written. A write that
// fails closes the port; the next output opens it again.
//
// While enabled the service knows the printer's condition where the port can tell (printer_condition.h):
// it asks before each output and every "StatusPollMs" (300 ms) while idle, refuses output to a printer that is
// out of paper, open or off line, reports changes as StatusUpdateEvents, holds asynchronous output
// that meets a fault (ErrorEvent) and sends it once the printer is ready again.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "opos/escpos/receipt_composer.h"
#include "opos/service/call_outcome.h"
#include "opos/service/claim_lock.h"
#include "opos/service/device_config.h"
#include "opos/service/map_units.h"
#include "opos/service/output_queue.h"
#include "opos/service/pos_printer_service.h"
#include "opos/service/printer_condition.h"
#include "opos/service/status_monitor.h"
#include "opos/transport/transport.h"

namespace opos {

class EscPosService : public PosPrinterService, private CallOutcome {
 public:
  EscPosService() = default;
  ~EscPosService() override;

  Long OpenService(const std::string& device_name, const std::string& key_path) override;
  Long CloseService() override;
  Long ClaimDevice(Long timeout_ms) override;
  Long ReleaseDevice() override;
  Long ClearOutput() override;
  Long DirectIO(Long command, Long& data, std::u16string& text) override;
  Long CutPaper(Long percentage) override;
  Long PrintBarCode(Long station, const std::string& data, Long symbology, Long height, Long width,
                    Long alignment, Long text_position) override;
  Long PrintNormal(Long station, const std::string& data) override;
  Long RotatePrint(Long station, Long rotation) override;
  Long SetBitmap(Long number, Long station, const std::string& file_name, Long width,
                 Long alignment) override;
  Long TransactionPrint(Long station, Long control) override;
  Long GetProperty(Property property) override;
  void SetProperty(Property property, Long value) override;
  Long ResultCode() const override { return result_.code; }
  std::string LastError() const override { return error_; }
  std::string ErrorString() override;
  void SetEvents(ServiceEvents* events) override { events_ = events; }
  void ErrorResponse(Long response) override;

 private:
  enum class Need { Open, Claimed, Enabled };
  // Checks the device is as far as need; sets the result when it is not.
  bool Require(Need need) {
    return Ready(open_, claim_.held(), enabled_, need != Need::Open, need == Need::Enabled);
  }
  bool ReceiptStation(Long station);
  // Sends what the composer produced: into the transaction, or to the printer (waiting unless async).
  Status Emit();
  Status EnableDevice();
  void DisableDevice();
  OutputQueue::Outcome WriteToPrinter(const std::string& bytes, bool setup);
  int AlignmentDots(Long alignment) const;

  // ---- the printer's condition (port_mutex_ held where said) ----
  enum class Sensing { None, StatusQueries, PortStatus };
  // Opens the port if it is closed and learns how it tells the condition (port_mutex_ held).
  Status EnsurePort(std::string& detail);
  // Asks the printer (port_mutex_ held); false with detail when it cannot be asked or gave no answer.
  bool AskCondition(PrinterCondition& out, std::string& detail);
  // Takes a new condition in and reports what changed.
  void Observe(const PrinterCondition& c);
  PrinterCondition Condition();
  // The monitor's round: ask, and send held output once the printer is ready.
  void PollCondition();
  // Before output on the program's thread: the fault output would meet, asking anew when the last
  // answer was a fault (the paper may be back).
  bool ReadyForOutput();
  // Before a print call: ReadyForOutput outside a transaction, always inside one.
  bool ReadyForPrintCall();
  std::string PortName();

  bool open_ = false, enabled_ = false, async_ = false;
  std::string device_key_;
  DeviceConfig config_;
  MapUnits units_;
  ClaimLock claim_;
  std::unique_ptr<escpos::ReceiptComposer> composer_;
  bool in_transaction_ = false;
  std::string transaction_;
  std::mutex
      port_mutex_;  // transport_ and sensing_, shared by the program's thread, worker and monitor
  std::unique_ptr<transport::Transport> transport_;
  std::atomic<Sensing> sensing_{Sensing::None};
  std::mutex condition_mutex_;
  PrinterCondition condition_;
  bool condition_known_ = false;
  std::atomic<Long> power_notify_{OPOS_PN_DISABLED};
  ServiceEvents* events_ = nullptr;
  std::unique_ptr<OutputQueue> output_;
  std::unique_ptr<StatusMonitor> monitor_;  // stopped before output_ and transport_ go
};

}  // namespace opos
