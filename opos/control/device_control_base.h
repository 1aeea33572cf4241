// SPDX-License-Identifier: Apache-2.0
// What the OPOS controls (POSPrinter, CashDrawer) do alike around their service object: Open finds
// the LDN in the device class of the OPOS store and loads the service object its entry names, Close
// lets it go, and while none is loaded the control answers by itself (ResultCode and the reason of its
// own last call). Every call is written to the trace with the reason when it failed.
//
// Each control is its own connection point: what the service reports on its threads is posted to
// the thread that made the control and delivered to the advised sinks there (EventRelay), each event
// written to the trace as it is delivered. A control going away closes its service object first, so
// that no event comes after it.
//
// A control derives from DeviceControlBase<Service, Property, Control> and gives, for the base:
//   Properties()          its PropertyEntry table (the properties other than ResultCode)
//   kResultCodeId, kStatusUpdateEventId   its dispatch ids of ResultCode and StatusUpdateEvent
//   Method(id, params, result)            its methods
// and optionally DeliverError(code, extended, locus, reason) for the service's ErrorEvents, and
// ReadsMore(id)/GetMore(id, result) for properties outside the table (ErrorString).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "opos/control/call_trace.h"
#include "opos/control/device_lookup.h"
#include "opos/service/pos_printer_service.h"
#include "platform/automation/events.h"
#include "platform/automation/oleauto.h"

namespace opos {

// A Long argument of a call: VT_I4, or VT_BOOL as 1 or 0.
inline bool LongArgument(const VARIANT& v, Long& out) {
  if (v.vt == VT_I4)
    out = v.lVal;
  else if (v.vt == VT_BOOL)
    out = v.boolVal ? 1 : 0;
  else
    return false;
  return true;
}

// One property of a control: its dispatch id, its name in the trace, the service's property, whether
// it reads as a BOOL and whether the program may set it.
template <typename Property>
struct PropertyEntry {
  DISPID id;
  const char* name;
  Property property;
  bool boolean;
  bool settable;
};

template <typename Service, typename Property, typename Control>
class DeviceControlBase {
 protected:
  using CreateService = std::unique_ptr<Service> (*)(const std::string& prog_id);

  DeviceControlBase() : relay_(std::make_shared<EventRelay>(this)) {}
  ~DeviceControlBase() {
    if (service_) service_->CloseService();  // stops the service's threads: no event comes after
    relay_->Detach();
    service_.reset();  // the service object goes before the relay it reported to
  }
  DeviceControlBase(const DeviceControlBase&) = delete;
  DeviceControlBase& operator=(const DeviceControlBase&) = delete;

  // IDispatch::Invoke: property puts, property gets of known properties, then methods.
  HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) {
    if (flags & DISPATCH_PROPERTYPUT) return PutProperty(id, params);
    if ((flags & DISPATCH_PROPERTYGET) &&
        (id == Control::kResultCodeId || FindProperty(id) || self().ReadsMore(id))) {
      if (!params.args.empty()) return DISP_E_BADPARAMCOUNT;
      return GetProperty(id, result);
    }
    if (flags & DISPATCH_METHOD) return self().Method(id, params, result);
    return DISP_E_MEMBERNOTFOUND;
  }

  // Loads the service object of device_name in device_class ("POSPrinter", "CashDrawer") with its
  // events going to the control, and opens it.
  Long OpenDevice(const std::string& device_class, const std::string& device_name,
                  CreateService create) {
    if (service_) {
      reason_ = "the control has a device open already";
      return OPOS_E_ILLEGAL;
    }
    DeviceLocation location;
    const Status s = FindDevice(device_class, device_name, location, reason_);
    if (!s.ok()) return result_ = s.code;
    auto service = create(location.prog_id);
    if (!service) {
      reason_ = "no service object \"" + location.prog_id + "\" is installed";
      return result_ = OPOS_E_NOSERVICE;
    }
    service->SetEvents(relay_.get());
    const Long code = service->OpenService(device_name, location.key_path);
    if (code != OPOS_SUCCESS) {
      reason_ = service->LastError();
      return result_ = code;
    }
    service_ = std::move(service);
    reason_.clear();
    return result_ = OPOS_SUCCESS;
  }

  Long Close() {
    if (!service_) return RefuseClosed();
    service_->CloseService();
    service_.reset();
    reason_.clear();
    return result_ = OPOS_SUCCESS;
  }

  // The control's own answer to a call while no device is open.
  Long RefuseClosed() {
    reason_ = "the device is not open";
    return result_ = OPOS_E_CLOSED;
  }

  // The outcome of a call: the control's own when closed, else the service's.
  Long Result() const { return service_ ? service_->ResultCode() : result_; }
  std::string Reason() const { return service_ ? service_->LastError() : reason_; }

  void Trace(std::string line, bool failed) const {
    const std::string reason = failed ? Reason() : std::string();
    if (!reason.empty()) line += "  # " + reason;
    TraceLine(line);
  }

  // Ends a method call: "line = code" to the trace (with the reason when it failed), code as its result.
  HRESULT AnswerCall(const std::string& line, Long code, VARIANT* result) const {
    Trace(line + " = " + std::to_string(code), code != OPOS_SUCCESS);
    if (result) *result = VARIANT::Long(code);
    return S_OK;
  }

  // No properties beyond the table and ResultCode, unless the control says otherwise.
  bool ReadsMore(DISPID) const { return false; }
  HRESULT GetMore(DISPID, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }
  // The service's ErrorEvents, for a control that has them.
  void DeliverError(Long, Long, Long, const std::string&) {}

  automation::EventSinks sinks_;
  std::unique_ptr<Service> service_;
  Long result_ = OPOS_SUCCESS;  // ResultCode while no service is loaded
  std::string reason_;          // why the control's own last call failed

 private:
  // Takes the service's events on its threads and posts them to the control's thread.
  class EventRelay : public ServiceEvents, public std::enable_shared_from_this<EventRelay> {
   public:
    explicit EventRelay(DeviceControlBase* control)
        : control_(control), apartment_(automation::CurrentApartment()) {}
    void StatusUpdate(Long status, const std::string& words) override {
      Post([status, words](DeviceControlBase& c) { c.DeliverStatusUpdate(status, words); });
    }
    void Error(Long code, Long extended, Long locus, const std::string& reason) override {
      Post([code, extended, locus, reason](DeviceControlBase& c) {
        c.self().DeliverError(code, extended, locus, reason);
      });
    }
    // The control is going (on its own thread): events still queued are dropped.
    void Detach() { control_ = nullptr; }

   private:
    void Post(std::function<void(DeviceControlBase&)> deliver) {
      std::weak_ptr<EventRelay> self = this->weak_from_this();
      automation::PostEvent(apartment_, [self, deliver = std::move(deliver)] {
        if (auto relay = self.lock(); relay && relay->control_) deliver(*relay->control_);
      });
    }
    DeviceControlBase* control_;  // read and cleared on the control's thread only
    automation::ApartmentRef apartment_;
  };

  Control& self() { return static_cast<Control&>(*this); }

  static const PropertyEntry<Property>* FindProperty(DISPID id) {
    for (const auto& p : Control::Properties()) {
      if (p.id == id) return &p;
    }
    return nullptr;
  }

  void DeliverStatusUpdate(Long status, const std::string& words) {
    TraceLine("StatusUpdateEvent(" + std::to_string(status) + ")  # " + words);
    DISPPARAMS params{{VARIANT::Long(status)}};
    sinks_.Fire(Control::kStatusUpdateEventId, params);
  }

  // A property's value: the service's; while closed State reads OPOS_S_CLOSED and any other 0 with
  // ResultCode OPOS_E_CLOSED. Written to the trace as "name -> value", returned as a BOOL or a LONG.
  HRESULT GetProperty(DISPID id, VARIANT* result) {
    if (self().ReadsMore(id)) return self().GetMore(id, result);
    const char* name = "ResultCode";
    bool boolean = false;
    Long value = 0;
    if (id == Control::kResultCodeId) {
      value = Result();
    } else {
      const PropertyEntry<Property>* p = FindProperty(id);
      name = p->name;
      boolean = p->boolean;
      if (service_)
        value = service_->GetProperty(p->property);
      else if (p->property == Property::State)
        value = OPOS_S_CLOSED;
      else
        result_ = OPOS_E_CLOSED;
    }
    TraceLine(std::string(name) + " -> " + std::to_string(value));
    if (result) *result = boolean ? VARIANT::Bool(value) : VARIANT::Long(value);
    return S_OK;
  }

  // Sets a settable property on the service; "name := value" to the trace, with the code when refused.
  HRESULT PutProperty(DISPID id, DISPPARAMS& params) {
    const PropertyEntry<Property>* p = FindProperty(id);
    if (!p || !p->settable) return DISP_E_MEMBERNOTFOUND;
    Long value;
    if (params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
    if (!LongArgument(params.args[0], value)) return DISP_E_TYPEMISMATCH;
    if (service_)
      service_->SetProperty(p->property, value);
    else
      RefuseClosed();
    const Long code = Result();
    const std::string refused = code != OPOS_SUCCESS ? " = " + std::to_string(code) : "";
    Trace(std::string(p->name) + " := " + std::to_string(value) + refused, code != OPOS_SUCCESS);
    return S_OK;
  }

  std::shared_ptr<EventRelay> relay_;
};

}  // namespace opos
