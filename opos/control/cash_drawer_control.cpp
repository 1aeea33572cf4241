// SPDX-License-Identifier: Apache-2.0
#include "opos/control/cash_drawer_control.h"

#include "opos/control/call_trace.h"
#include "opos/control/device_lookup.h"

namespace opos {
namespace {

std::string N(Long v) { return std::to_string(v); }

struct DrawerPropertyInfo {
  DISPID id;
  const char* name;
  DrawerProperty property;
  bool boolean;
};

constexpr DrawerPropertyInfo kProperties[] = {
    {cash_dispid::kDeviceEnabled, "DeviceEnabled", DrawerProperty::DeviceEnabled, true},
    {cash_dispid::kState, "State", DrawerProperty::State, false},
    {cash_dispid::kClaimed, "Claimed", DrawerProperty::Claimed, true},
    {cash_dispid::kResultCodeExtended, "ResultCodeExtended", DrawerProperty::ResultCodeExtended, false},
    {cash_dispid::kCapStatus, "CapStatus", DrawerProperty::CapStatus, true},
    {cash_dispid::kCapStatusMultiDrawerDetect, "CapStatusMultiDrawerDetect", DrawerProperty::CapStatusMultiDrawerDetect, true},
    {cash_dispid::kDrawerOpened, "DrawerOpened", DrawerProperty::DrawerOpened, true},
};

const DrawerPropertyInfo* FindProperty(DISPID id) {
  for (const auto& p : kProperties) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace

// The service's events, posted from its threads to the control's thread.
class CashDrawerControl::EventRelay : public ServiceEvents, public std::enable_shared_from_this<EventRelay> {
 public:
  explicit EventRelay(CashDrawerControl* control) : control_(control), apartment_(automation::CurrentApartment()) {}
  void StatusUpdate(Long status, const std::string& words) override {
    std::weak_ptr<EventRelay> self = weak_from_this();
    automation::PostEvent(apartment_, [self, status, words] {
      if (auto relay = self.lock(); relay && relay->control_) relay->control_->DeliverStatusUpdate(status, words);
    });
  }
  void Error(Long, Long, Long, const std::string&) override {}
  void Detach() { control_ = nullptr; }

 private:
  CashDrawerControl* control_;
  automation::ApartmentRef apartment_;
};

CashDrawerControl::CashDrawerControl() : relay_(std::make_shared<EventRelay>(this)) {}

CashDrawerControl::~CashDrawerControl() {
  if (service_) service_->CloseService();
  relay_->Detach();
  service_.reset();  // the service object goes before the relay it reported to
}

void CashDrawerControl::DeliverStatusUpdate(Long status, const std::string& words) {
  TraceLine("StatusUpdateEvent(" + N(status) + ")  # " + words);
  DISPPARAMS params{{VARIANT::Long(status)}};
  sinks_.Fire(cash_dispid::kStatusUpdateEvent, params);
}

HRESULT CashDrawerControl::Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) {
  if (flags & DISPATCH_PROPERTYPUT) return Put(id, params);
  if ((flags & DISPATCH_PROPERTYGET) && (id == cash_dispid::kResultCode || FindProperty(id))) {
    if (!params.args.empty()) return DISP_E_BADPARAMCOUNT;
    return Get(id, result);
  }
  if (flags & DISPATCH_METHOD) return Method(id, params, result);
  return DISP_E_MEMBERNOTFOUND;
}

Long CashDrawerControl::Open(const std::string& device_name) {
  return OpenDevice("CashDrawer", device_name, CreateCashDrawerServiceObject, relay_.get());
}

HRESULT CashDrawerControl::Method(DISPID id, DISPPARAMS& params, VARIANT* result) {
  const auto& args = params.args;
  Long code = OPOS_SUCCESS;
  std::string line;
  const bool closed = !service_ && id != cash_dispid::kOpen;
  if (closed) RefuseClosed();
  switch (id) {
    case cash_dispid::kOpen: {
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      if (args[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      const std::string name = BstrToAnsi(args[0].bstrVal);
      code = Open(name);
      line = "Open(" + TraceQuoted(name) + ")";
      break;
    }
    case cash_dispid::kClose:
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      code = Close();
      line = "Close()";
      break;
    case cash_dispid::kClaimDevice: {
      Long timeout;
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      if (!LongArgument(args[0], timeout)) return DISP_E_TYPEMISMATCH;
      code = closed ? OPOS_E_CLOSED : service_->ClaimDevice(timeout);
      line = "ClaimDevice(" + N(timeout) + ")";
      break;
    }
    case cash_dispid::kReleaseDevice:
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      code = closed ? OPOS_E_CLOSED : service_->ReleaseDevice();
      line = "ReleaseDevice()";
      break;
    case cash_dispid::kOpenDrawer:
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      code = closed ? OPOS_E_CLOSED : service_->OpenDrawer();
      line = "OpenDrawer()";
      break;
    case cash_dispid::kWaitForDrawerClose: {
      Long a[4];
      if (args.size() != 4) return DISP_E_BADPARAMCOUNT;
      for (int i = 0; i < 4; ++i) {
        if (!LongArgument(args[i], a[i])) return DISP_E_TYPEMISMATCH;
      }
      code = closed ? OPOS_E_CLOSED : service_->WaitForDrawerClose(a[0], a[1], a[2], a[3]);
      line = "WaitForDrawerClose(" + N(a[0]) + "," + N(a[1]) + "," + N(a[2]) + "," + N(a[3]) + ")";
      break;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  return AnswerCall(line, code, result);
}

HRESULT CashDrawerControl::Get(DISPID id, VARIANT* result) {
  Long value = 0;
  const char* name = "ResultCode";
  bool boolean = false;
  if (id == cash_dispid::kResultCode) {
    value = Result();
  } else {
    const DrawerPropertyInfo* p = FindProperty(id);
    name = p->name;
    boolean = p->boolean;
    value = ReadProperty(p->property, DrawerProperty::State);
  }
  return AnswerGet(name, boolean, value, result);
}

HRESULT CashDrawerControl::Put(DISPID id, DISPPARAMS& params) {
  if (id != cash_dispid::kDeviceEnabled) return DISP_E_MEMBERNOTFOUND;
  Long value;
  if (params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
  if (!LongArgument(params.args[0], value)) return DISP_E_TYPEMISMATCH;
  if (service_) {
    service_->SetDeviceEnabled(value != 0);
  } else {
    RefuseClosed();
  }
  const Long code = Result();
  Trace("DeviceEnabled := " + N(value) + (code != OPOS_SUCCESS ? " = " + N(code) : ""), code != OPOS_SUCCESS);
  return S_OK;
}

}  // namespace opos
