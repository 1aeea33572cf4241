// SPDX-License-Identifier: Apache-2.0
// The OPOS CashDrawer control, class {CCB90042-B81E-11D2-AB74-0040054C3719}: Open finds the LDN in
// the CashDrawer class key of the OPOS store and loads the CashDrawer side of the service object its
// entry names; every later call goes to that service. Members by the dispatch ids of the UnifiedPOS
// CashDrawer interface (docs/opos.md). Like the POSPrinter control it is its own connection point:
// StatusUpdateEvent (CASH_SUE_DRAWEROPEN / CASH_SUE_DRAWERCLOSED) reaches the advised sinks on the
// thread that made the control, and every call and event is written to the trace.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "opos/control/device_control_base.h"
#include "opos/service/cash_drawer_service.h"
#include "platform/automation/events.h"
#include "platform/automation/oleauto.h"

namespace opos {

inline constexpr const char* kCashDrawerClassId = "{CCB90042-B81E-11D2-AB74-0040054C3719}";

namespace cash_dispid {
constexpr DISPID kClaimed = 14, kDeviceEnabled = 17, kResultCode = 22, kResultCodeExtended = 23,
                 kState = 24;
constexpr DISPID kClaimDevice = 32, kClose = 35, kOpen = 37, kReleaseDevice = 38;
constexpr DISPID kCapStatus = 50, kDrawerOpened = 51, kCapStatusMultiDrawerDetect = 52;
constexpr DISPID kOpenDrawer = 60, kWaitForDrawerClose = 61;
constexpr DISPID kStatusUpdateEvent = 5;
}  // namespace cash_dispid

class CashDrawerControl
    : public IDispatch,
      public IConnectionPoint,
      private DeviceControlBase<CashDrawerService, DrawerProperty, CashDrawerControl> {
 public:
  CashDrawerControl() = default;
  ~CashDrawerControl() override = default;

  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) override {
    return InvokeMember(id, flags, params, result);
  }
  HRESULT Advise(IDispatch* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }

 private:
  friend class DeviceControlBase<CashDrawerService, DrawerProperty, CashDrawerControl>;
  static constexpr DISPID kResultCodeId = cash_dispid::kResultCode;
  static constexpr DISPID kStatusUpdateEventId = cash_dispid::kStatusUpdateEvent;
  static std::span<const PropertyEntry<DrawerProperty>> Properties();

  HRESULT Method(DISPID id, DISPPARAMS& params, VARIANT* result);
  Long Open(const std::string& device_name);
};

}  // namespace opos
