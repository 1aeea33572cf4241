// SPDX-License-Identifier: Apache-2.0
// The OPOS POSPrinter control, class {CCB90152-B81E-11D2-AB74-0040054C3719}: its members by dispatch
// id, Open finding the device in the OPOS store and loading the service object its entry names, and
// every later call handed to that service object. Closed, the control answers by itself (State
// closed, ResultCode OPOS_E_CLOSED). Each call is written to the trace (call_trace.h).
//
// Events: the control is its own connection point (platform/automation/events.h). What the service
// reports on its threads (StatusUpdateEvent, ErrorEvent) is posted to the thread that made the
// control and delivered to the advised sinks there, each event written to the trace as it is
// delivered (device_control_base.h).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "opos/control/device_control_base.h"
#include "opos/control/dispatch_ids.h"
#include "opos/service/pos_printer_service.h"
#include "platform/automation/events.h"
#include "platform/automation/oleauto.h"

namespace opos {

inline constexpr const char* kPosPrinterClassId = "{CCB90152-B81E-11D2-AB74-0040054C3719}";

class PosPrinterControl
    : public IDispatch,
      public IConnectionPoint,
      private DeviceControlBase<PosPrinterService, Property, PosPrinterControl> {
 public:
  PosPrinterControl() = default;
  // Closes the device when the program let it open.
  ~PosPrinterControl() override = default;

  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) override {
    return InvokeMember(id, flags, params, result);
  }
  HRESULT Advise(IDispatch* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }

 private:
  friend class DeviceControlBase<PosPrinterService, Property, PosPrinterControl>;
  static constexpr DISPID kResultCodeId = dispid::kResultCode;
  static constexpr DISPID kStatusUpdateEventId = dispid::kStatusUpdateEvent;
  static std::span<const PropertyEntry<Property>> Properties();

  HRESULT Method(DISPID id, DISPPARAMS& params, VARIANT* result);
  Long Open(const std::string& device_name);
  // ErrorString, read from the service (or the control's own reason while closed).
  bool ReadsMore(DISPID id) const;
  HRESULT GetMore(DISPID id, VARIANT* result);
  void DeliverError(Long code, Long extended, Long locus, const std::string& reason);
};

}  // namespace opos
