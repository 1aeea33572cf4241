// SPDX-License-Identifier: Apache-2.0
// What the OPOS controls (POSPrinter, CashDrawer) do alike around their service object: Open finds
// the LDN in the device class of the OPOS store and loads the service object its entry names, Close
// lets it go, and while none is loaded the control answers by itself (ResultCode and the reason of its
// own last call). Every call is written to the trace with the reason when it failed.
#pragma once

#include <memory>
#include <string>

#include "opos/control/call_trace.h"
#include "opos/control/device_lookup.h"
#include "opos/service/pos_printer_service.h"
#include "platform/automation/oleauto.h"

namespace opos {

// A Long argument of a call: VT_I4, or VT_BOOL as 1 or 0.
inline bool LongArgument(const VARIANT& v, Long& out) {
  if (v.vt == VT_I4) out = v.lVal;
  else if (v.vt == VT_BOOL) out = v.boolVal ? 1 : 0;
  else return false;
  return true;
}

template <typename Service>
class DeviceControlBase {
 protected:
  using CreateService = std::unique_ptr<Service> (*)(const std::string& prog_id);

  // Loads the service object of device_name in device_class ("POSPrinter", "CashDrawer") with its
  // events going to events, and opens it.
  Long OpenDevice(const std::string& device_class, const std::string& device_name, CreateService create,
                  ServiceEvents* events) {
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
    service->SetEvents(events);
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

  // A property's value: the service's; while closed State reads OPOS_S_CLOSED and any other 0 with
  // ResultCode OPOS_E_CLOSED.
  template <typename Property>
  Long ReadProperty(Property property, Property state) {
    if (service_) return service_->GetProperty(property);
    if (property == state) return OPOS_S_CLOSED;
    result_ = OPOS_E_CLOSED;
    return 0;
  }

  // Ends a property read: "name -> value" to the trace, the value as a BOOL or a LONG.
  HRESULT AnswerGet(const char* name, bool boolean, Long value, VARIANT* result) const {
    TraceLine(std::string(name) + " -> " + std::to_string(value));
    if (result) *result = boolean ? VARIANT::Bool(value) : VARIANT::Long(value);
    return S_OK;
  }

  std::unique_ptr<Service> service_;
  Long result_ = OPOS_SUCCESS;  // ResultCode while no service is loaded
  std::string reason_;          // why the control's own last call failed
};

}  // namespace opos
