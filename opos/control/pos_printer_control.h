// SPDX-License-Identifier: Apache-2.0
// The OPOS POSPrinter control, class {CCB90152-B81E-11D2-AB74-0040054C3719}: its members by dispatch
// id, Open finding the device in the OPOS store and loading the service object its entry names, and
// every later call handed to that service object. Closed, the control answers by itself (State
// closed, ResultCode OPOS_E_CLOSED). Each call is written to the trace (call_trace.h).
//
// Events: the control is its own connection point (platform/automation/events.h). What the service
// reports on its threads (StatusUpdateEvent, ErrorEvent) is posted to the thread that made the
// control and delivered to the advised sinks there, each event written to the trace as it is
// delivered.
#pragma once

#include <memory>
#include <string>

#include "opos/control/device_control_base.h"
#include "opos/service/pos_printer_service.h"
#include "platform/automation/events.h"
#include "platform/automation/oleauto.h"

namespace opos {

inline constexpr const char* kPosPrinterClassId = "{CCB90152-B81E-11D2-AB74-0040054C3719}";

class PosPrinterControl : public IDispatch, public IConnectionPoint, private DeviceControlBase<PosPrinterService> {
 public:
  PosPrinterControl();
  // Closes the device when the program let it open.
  ~PosPrinterControl() override;

  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) override;
  HRESULT Advise(IDispatch* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }

 private:
  HRESULT Method(DISPID id, DISPPARAMS& params, VARIANT* result);
  HRESULT Get(DISPID id, VARIANT* result);
  HRESULT Put(DISPID id, DISPPARAMS& params);
  Long Open(const std::string& device_name);

  class EventRelay;
  void DeliverStatusUpdate(Long status, const std::string& words);
  void DeliverError(Long code, Long extended, Long locus, const std::string& reason);

  automation::EventSinks sinks_;
  std::shared_ptr<EventRelay> relay_;  // the service's events, posted to the control's thread
};

}  // namespace opos
