// SPDX-License-Identifier: Apache-2.0
// The cash drawer side of the service object of "Omtrex.posprinter.1": a drawer on the kick-out
// connector of an ESC/POS printer (or a drawer interface that speaks the same commands), on the port
// its CashDrawer entry names.
//
// OpenDrawer sends the kick pulse ESC p m t1 t2: the connector pin and the pulse's on and off times
// come from the entry's optional values "DrawerPin" (2 or 5, default 2), "DrawerPulseOnMs" and
// "DrawerPulseOffMs" (2-510, default 100 and 200). The drawer's state is the level of the connector's
// pin 3 in the printer status (DLE EOT 1, bit 2), asked at "StatusPollMs" while enabled; "DrawerOpenLevel"
// says which level means open (1 high, the default; 0 low). A port that cannot answer (a FIFO, a file,
// a printer node) kicks the drawer but cannot see it: CapStatus is FALSE there.
//
// Sharing the printer's port: the drawer's claim is its own (its device key), but the port is one
// line. The service takes the port lock ($TILLKIT_PREFIX/opos/ports/<port in hex>.lock) around every
// use of the port, and so does the POSPrinter service for each job it writes: a kick never lands in
// the middle of a receipt. See docs/opos.md for the claim rules.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "opos/service/call_outcome.h"
#include "opos/service/claim_lock.h"
#include "opos/service/device_config.h"
#include "opos/service/pos_printer_service.h"
#include "opos/service/status_monitor.h"
#include "opos/transport/transport.h"

namespace opos {

// CASH_SUE_* StatusUpdateEvent values.
constexpr Long CASH_SUE_DRAWERCLOSED = 0;
constexpr Long CASH_SUE_DRAWEROPEN = 1;

enum class DrawerProperty {
  DeviceEnabled,
  State,
  Claimed,
  ResultCodeExtended,
  CapStatus,
  CapStatusMultiDrawerDetect,
  DrawerOpened
};

class CashDrawerService : private CallOutcome {
 public:
  CashDrawerService() = default;
  ~CashDrawerService();

  Long OpenService(const std::string& device_name, const std::string& key_path);
  Long CloseService();
  Long ClaimDevice(Long timeout_ms);
  Long ReleaseDevice();
  Long OpenDrawer();
  // Waits until the drawer is shut. The kit's drawers have no beeper: beep_timeout_ms is how long it
  // waits (OPOS_FOREVER: for ever) before it gives up with OPOS_E_TIMEOUT.
  Long WaitForDrawerClose(Long beep_timeout_ms, Long beep_frequency, Long beep_duration,
                          Long beep_delay);
  Long GetProperty(DrawerProperty property);
  void SetDeviceEnabled(bool enabled);
  // The settable properties (DeviceEnabled); any other is refused with OPOS_E_ILLEGAL.
  void SetProperty(DrawerProperty property, Long value);

  Long ResultCode() const { return result_.code; }
  std::string LastError() const { return error_; }
  // Where StatusUpdateEvents go (CASH_SUE_DRAWEROPEN / CASH_SUE_DRAWERCLOSED).
  void SetEvents(ServiceEvents* events) { events_ = events; }

 private:
  bool Require(bool claimed, bool enabled) {
    return Ready(open_, claim_.held(), enabled_, claimed, enabled);
  }
  // Asks the drawer's state (port_mutex_ held); false when it cannot be asked.
  bool AskDrawer(bool& open, std::string& detail);
  bool AskDrawerOn(transport::Transport& port, bool& open, std::string& detail);
  void Observe(bool open);
  void Poll();
  void AwaitOpening(transport::Transport& port);

  bool open_ = false, enabled_ = false;
  std::string device_key_;
  DeviceConfig config_;
  ClaimLock claim_;
  std::mutex port_mutex_;
  std::unique_ptr<transport::Transport> transport_;
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  bool drawer_open_ = false, drawer_known_ = false;
  ServiceEvents* events_ = nullptr;
  std::unique_ptr<StatusMonitor> monitor_;
};

// The ESC p bytes of a kick on the entry's pin with its pulse times.
std::string DrawerKickCommand(const DrawerSettings& drawer);

// The drawer's state in the answer to DLE EOT 1; false when the byte is no status answer.
bool ParseDrawerStatus(unsigned char answer, const DrawerSettings& drawer, bool& open);

// The CashDrawer service object registered under a ProgID (without regard to case), or nullptr.
std::unique_ptr<CashDrawerService> CreateCashDrawerServiceObject(const std::string& prog_id);

}  // namespace opos
