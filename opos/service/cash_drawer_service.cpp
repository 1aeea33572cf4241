// SPDX-License-Identifier: Apache-2.0
#include "opos/service/cash_drawer_service.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "opos/escpos/printer_status.h"
#include "opos/service/port_lock.h"
#include "opos/transport/fd_io.h"

namespace opos {
namespace {

constexpr int kWaitStepMs = 50;   // how often WaitForDrawerClose looks at the drawer's state
constexpr int kOpeningMs = 1000;  // how long OpenDrawer waits to see the drawer open

}  // namespace

std::string DrawerKickCommand(const DrawerSettings& drawer) {
  // Pin 5 is passed on as true; any other configured number is sent to the same connector pin as
  // 2.
  return escpos::DrawerKickCommand(drawer.pin == 5, drawer.pulse_on_ms, drawer.pulse_off_ms);
}

// Leaves open untouched when it returns false. With open_high true, an answer of 0x16 has bit 0x04
// set, so high is true and the drawer counts as open; with open_high false the same byte means
// shut.
bool ParseDrawerStatus(unsigned char answer, const DrawerSettings& drawer, bool& open) {
  if (!escpos::IsStatusAnswer(answer)) return false;
  const bool high = answer & 0x04;
  open = high == drawer.open_high;
  return true;
}

std::unique_ptr<CashDrawerService> CreateCashDrawerServiceObject(const std::string& prog_id) {
  if (::strcasecmp(prog_id.c_str(), "Omtrex.posprinter.1") == 0)
    return std::make_unique<CashDrawerService>();
  return nullptr;
}

CashDrawerService::~CashDrawerService() {
  if (open_) CloseService();
}

Long CashDrawerService::OpenService(const std::string&, const std::string& key_path) {
  if (open_) return Finish(Status::Error(OPOS_E_ILLEGAL), "the device is open already");
  std::string detail;
  // Read into a local first, so that a failed read leaves config_ and device_key_ as they were.
  DeviceConfig config;
  const Status s = ReadDeviceConfig(key_path, config, detail);
  if (!s.ok()) return Finish(s, detail);
  config_ = config;
  device_key_ = key_path;
  open_ = true;
  return Finish(Status::Ok());
}

Long CashDrawerService::CloseService() {
  if (!open_) return Finish(Status::Error(OPOS_E_CLOSED), "the device is not open");
  // Must come before open_ is cleared: SetDeviceEnabled refuses a closed device and would leave
  // the monitor polling.
  SetDeviceEnabled(false);
  claim_.Release();
  open_ = false;
  return Finish(Status::Ok());
}

void CashDrawerService::SetProperty(DrawerProperty property, Long value) {
  if (property == DrawerProperty::DeviceEnabled) {
    SetDeviceEnabled(value != 0);
    return;
  }
  Refuse(OPOS_E_ILLEGAL, "the property cannot be set");
}

Long CashDrawerService::ClaimDevice(Long timeout_ms) {
  if (!Require(false, false)) return result_.code;
  if (timeout_ms < OPOS_FOREVER)
    return Finish(Status::Error(OPOS_E_ILLEGAL), "a time-out below -1");
  std::string detail;
  const Status s = claim_.Acquire(device_key_, timeout_ms, detail);
  return Finish(s, detail);
}

Long CashDrawerService::ReleaseDevice() {
  if (!Require(true, false)) return result_.code;
  SetDeviceEnabled(false);
  claim_.Release();
  return Finish(Status::Ok());
}

// The port is opened for each use and closed after it, under the port lock: a printer on the same
// line (in this process or another) keeps its own connection and jobs whole.
bool CashDrawerService::AskDrawer(bool& open, std::string& detail) {
  // Declared before the port, so that on every return the port object is destroyed before the lock
  // is let go.
  PortLock lock(config_.port.port, config_.port_wait_ms);
  if (!lock.status().ok()) {
    detail = lock.detail();
    return false;
  }
  std::unique_ptr<transport::Transport> port;
  if (!transport::OpenTransport(config_.port, port, detail).ok()) return false;
  if (!port->TwoWay()) return false;
  return AskDrawerOn(*port, open, detail);
}

bool CashDrawerService::AskDrawerOn(transport::Transport& port, bool& open, std::string& detail) {
  // Only one byte is read back, so a byte left over from earlier would be taken for the answer to
  // this query.
  port.DiscardInput();
  std::string answer;
  Status s = port.Write(escpos::kPrinterStatusQuery);
  if (s.ok()) s = port.Read(answer, 1, config_.port.timeout_ms);
  if (!s.ok()) {
    detail = port.Name() + ": " + port.LastError();
    return false;
  }
  // A read can succeed and still bring nothing; that is the time-out case, told apart here from a
  // failing port.
  if (answer.empty()) {
    detail = "no answer from " + port.Name() + " within " +
             transport::SecondsText(config_.port.timeout_ms);
    return false;
  }
  if (!ParseDrawerStatus(static_cast<unsigned char>(answer[0]), config_.drawer, open)) {
    detail = port.Name() + ": the answer to the status query is no printer status";
    return false;
  }
  return true;
}

// Records a state just read and wakes WaitForDrawerClose. Callers hold port_mutex_, so states are
// recorded in the order they were asked.
void CashDrawerService::Observe(bool open) {
  bool changed;
  {
    std::lock_guard lock(state_mutex_);
    // The first state after enabling has nothing to be compared with and raises no event: unknown
    // to open is silent, open to shut then sends CASH_SUE_DRAWERCLOSED.
    changed = drawer_known_ && open != drawer_open_;
    drawer_open_ = open;
    drawer_known_ = true;
  }
  state_changed_.notify_all();
  if (changed && events_) {
    events_->StatusUpdate(open ? CASH_SUE_DRAWEROPEN : CASH_SUE_DRAWERCLOSED,
                          open ? "drawer open" : "drawer closed");
  }
}

// The monitor's callback. A failed query keeps the last known state, and nothing here calls
// Finish, so polling does not overwrite the outcome of the program's own calls.
void CashDrawerService::Poll() {
  bool open = false;
  std::string detail;
  std::lock_guard port(port_mutex_);
  if (AskDrawer(open, detail)) Observe(open);
}

void CashDrawerService::SetDeviceEnabled(bool enabled) {
  // Enabling needs the claim; disabling needs only an open device, which lets CloseService disable
  // one that was never claimed.
  if (!Require(enabled, false)) return;
  if (!enabled) {
    // Done without port_mutex_ held, since Poll takes that mutex itself.
    monitor_.reset();
    enabled_ = false;
    Finish(Status::Ok());
    return;
  }
  if (enabled_) {
    Finish(Status::Ok());
    return;
  }
  // The drawer's line must be there; one that can answer must answer.
  std::string detail;
  std::unique_ptr<transport::Transport> port;
  Status s;
  {
    // Held only for this block, because AskDrawer below takes the port lock for itself.
    PortLock lock(config_.port.port, config_.port_wait_ms);
    s = lock.status().ok() ? transport::OpenTransport(config_.port, port, detail) : lock.status();
    if (!lock.status().ok()) detail = lock.detail();
  }
  if (!s.ok()) {
    Finish(s, detail);
    return;
  }
  const bool two_way = port->TwoWay();
  // This opening only showed that the line is there and whether it can answer; AskDrawer opens the
  // port anew.
  port.reset();
  {
    std::lock_guard lock(state_mutex_);
    // Forgets the state from an earlier enabling, so that the first Observe does not report a
    // change against it.
    drawer_known_ = false;
  }
  // A one-way port gets no monitor, and a null monitor_ on an enabled device is how the other
  // methods know that the drawer cannot be seen.
  if (two_way) {
    bool open = false;
    std::lock_guard lock(port_mutex_);
    if (!AskDrawer(open, detail)) {
      Finish(Status::Error(OPOS_E_NOHARDWARE), detail);
      return;
    }
    Observe(open);
    monitor_ = std::make_unique<StatusMonitor>(config_.status_poll_ms, [this] { Poll(); });
  }
  enabled_ = true;
  Finish(Status::Ok());
}

Long CashDrawerService::OpenDrawer() {
  if (!Require(true, true)) return result_.code;
  // Taken before the port lock, the same order as in Poll. It is kept to the end of the call, so
  // the monitor cannot ask in between the kick and the wait for the opening.
  std::lock_guard lock(port_mutex_);
  PortLock port_lock(config_.port.port, config_.port_wait_ms);
  if (!port_lock.status().ok()) return Finish(port_lock.status(), port_lock.detail());
  std::unique_ptr<transport::Transport> port;
  std::string detail;
  Status s = transport::OpenTransport(config_.port, port, detail);
  if (!s.ok()) return Finish(s, detail);
  s = port->Write(DrawerKickCommand(config_.drawer));
  if (!s.ok()) return Finish(s, port->Name() + ": " + port->LastError());
  if (monitor_) AwaitOpening(*port);
  return Finish(Status::Ok());
}

void CashDrawerService::AwaitOpening(transport::Transport& port) {
  // The drawer takes a moment to spring open, and the printer answers status before it acts on the
  // kick: the call returns once the drawer is seen open (or after kOpeningMs, a drawer without a
  // switch), so that DrawerOpened and WaitForDrawerClose that follow see it open. Asked on the line
  // that carried the kick: the answer comes after the printer has read it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpeningMs);
  bool open = false;
  std::string detail;
  while (std::chrono::steady_clock::now() < deadline) {
    // A failed query is not an error of the kick: the loop just asks again. The deadline is
    // checked only between rounds, so a read that waits out its own time-out can carry the call
    // past it.
    if (AskDrawerOn(port, open, detail)) {
      Observe(open);
      if (open) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs / 2));
  }
}

Long CashDrawerService::WaitForDrawerClose(Long beep_timeout_ms, Long, Long, Long) {
  if (!Require(true, true)) return result_.code;
  if (beep_timeout_ms < OPOS_FOREVER)
    return Finish(Status::Error(OPOS_E_ILLEGAL), "a time-out below -1");
  if (!monitor_) return Finish(Status::Ok());  // a drawer that cannot be seen counts as shut
  // With OPOS_FOREVER (-1) this lies a millisecond in the past; the check in the loop leaves it
  // out of account.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(beep_timeout_ms);
  std::unique_lock lock(state_mutex_);
  for (;;) {
    // Looks only at what Observe recorded and does not use the port, so the monitor's polling is
    // what ends the wait.
    if (drawer_known_ && !drawer_open_) {
      lock.unlock();
      return Finish(Status::Ok());
    }
    if (beep_timeout_ms != OPOS_FOREVER && std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return Finish(Status::Error(OPOS_E_TIMEOUT),
                    "the drawer was not shut within " + transport::SecondsText(beep_timeout_ms));
    }
    // Gives up state_mutex_ while waiting, so that Observe can record a change. It wakes at a
    // notification or after 50 ms to check the deadline: with a time-out of 120 and no change, the
    // looks at about 0, 50 and 100 ms go on waiting and the one at 150 gives up.
    state_changed_.wait_for(lock, std::chrono::milliseconds(kWaitStepMs));
  }
}

Long CashDrawerService::GetProperty(DrawerProperty property) {
  if (!open_) return 0;
  switch (property) {
    case DrawerProperty::DeviceEnabled: return enabled_;
    case DrawerProperty::State: return OPOS_S_IDLE;
    case DrawerProperty::Claimed: return claim_.held();
    case DrawerProperty::ResultCodeExtended: return result_.extended;
    // Before enabling, the port has not been tried and status is assumed; once enabled, the
    // monitor tells.
    case DrawerProperty::CapStatus: return monitor_ != nullptr || !enabled_;
    case DrawerProperty::CapStatusMultiDrawerDetect: return 0;
    case DrawerProperty::DrawerOpened: {
      if (!enabled_ || !monitor_) return 0;
      // Asked now rather than as last polled.
      bool open = false;
      std::string detail;
      {
        std::lock_guard port(port_mutex_);
        // If the drawer cannot be asked now, the last observed state is returned.
        if (AskDrawer(open, detail)) Observe(open);
      }
      std::lock_guard lock(state_mutex_);
      return drawer_known_ && drawer_open_;
    }
  }
  return 0;
}

}  // namespace opos
