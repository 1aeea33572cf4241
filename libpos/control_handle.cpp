// SPDX-License-Identifier: Apache-2.0
#include "libpos/control_handle.h"

#include <cstdio>

#include "libpos/utf8_text.h"
#include "opos/opos_codes.h"

namespace tillkit::pos {

// Carries calls to an OPOS control and keeps what came of them as a code, an extended code and a
// reason. Call and Put invoke the control and pass its ResultCode to Record, which fills the
// outcome, while refusals made here go through Refuse into the same place. Status events take
// another path: the control raises them to StatusSink, which runs the program's callback when
// DispatchEvents delivers them on the thread that made the handle.
Outcome& ThreadOutcome() {
  thread_local Outcome outcome;
  return outcome;
}

int Refuse(Outcome& outcome, int code, std::string reason) {
  outcome.code = code;
  outcome.extended = 0;
  outcome.reason = std::move(reason);
  return code;
}

// A code without a name is given by number, so an unnamed 999 becomes "ResultCode 999".
std::string CodeName(int code) {
  const char* name = opos::ResultCodeName(code);
  return *name ? std::string(name) : "ResultCode " + std::to_string(code);
}

// The program's sink on the control's connection point: StatusUpdateEvent to the callback.
class ControlHandle::StatusSink : public IDispatch {
 public:
  explicit StatusSink(DISPID status_update_event) : status_update_event_(status_update_event) {}
  // Events with another id, or with anything but one VT_I4 argument, are passed over and still
  // answered with S_OK.
  HRESULT Invoke(DISPID id, WORD, DISPPARAMS& params, VARIANT*) override {
    if (id == status_update_event_ && callback && params.args.size() == 1 &&
        params.args[0].vt == VT_I4) {
      callback(user, params.args[0].lVal);
    }
    return S_OK;  // an ErrorEvent keeps the control's answer (retry when the printer is ready)
  }
  StatusCallback callback = nullptr;
  void* user = nullptr;

 private:
  DISPID status_update_event_;
};

ControlHandle::ControlHandle(std::unique_ptr<IDispatch> control, const ControlIds& ids)
    : control_(std::move(control)),
      ids_(ids),
      sink_(std::make_unique<StatusSink>(ids.status_update_event)) {}

ControlHandle::~ControlHandle() {
  // The connection is cut first so that the control no longer holds the sink.
  if (advised_) dynamic_cast<IConnectionPoint&>(*control_).Unadvise(cookie_);
  // The sink is declared after the control and would be destroyed before it, so the control is
  // dropped here while the sink still exists.
  control_.reset();  // closes a device still open
}

int ControlHandle::Open(const std::string& ldn_utf8) {
  std::u16string name;
  std::string reason;
  if (!Utf8ToUtf16(ldn_utf8, name, reason))
    return Refuse(opos::OPOS_E_ILLEGAL, "the device name: " + reason);
  // A name outside GBK is reported as a missing device without asking the control.
  if (!PrintableInGbk(ldn_utf8, reason)) {
    return Refuse(opos::OPOS_E_NOEXIST,
                  "no device \"" + ldn_utf8 + "\" can be in the OPOS store: " + reason);
  }
  return Call(ids_.open, {VARIANT::String(name)}, "Open");
}

void ControlHandle::Close() { Call(ids_.close, {}, "Close"); }

int ControlHandle::Call(DISPID id, std::vector<VARIANT> args, const std::string& what) {
  DISPPARAMS params{std::move(args)};
  VARIANT result;
  const HRESULT hr = control_->Invoke(id, DISPATCH_METHOD, params, &result);
  // A result of another type counts as refused too, in which case the reason may show a successful
  // HRESULT such as 0x00000000.
  if (FAILED(hr) || result.vt != VT_I4) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return Refuse(opos::OPOS_E_FAILURE, "the control refused " + what + " (" + text + ")");
  }
  Record(result.lVal, what);
  return outcome_.code;
}

int ControlHandle::Put(DISPID id, VARIANT value, const std::string& what) {
  DISPPARAMS params{{std::move(value)}};
  const HRESULT hr = control_->Invoke(id, DISPATCH_PROPERTYPUT, params, nullptr);
  if (hr == DISP_E_MEMBERNOTFOUND) return Refuse(opos::OPOS_E_ILLEGAL, what + " cannot be set");
  if (FAILED(hr)) return Refuse(opos::OPOS_E_FAILURE, "the control refused to set " + what);
  long code = 0;
  // A property put returns no ResultCode of its own, so the code is read back from the control.
  Get(ids_.result_code, code);
  Record(static_cast<int>(code), "setting " + what);
  return outcome_.code;
}

bool ControlHandle::Get(DISPID id, long& value) {
  DISPPARAMS none;
  VARIANT result;
  if (FAILED(control_->Invoke(id, DISPATCH_PROPERTYGET, none, &result))) return false;
  if (result.vt == VT_BOOL)
    value = result.boolVal ? 1 : 0;
  else if (result.vt == VT_I4)
    value = result.lVal;
  else
    return false;
  return true;
}

// Starts from a blank outcome, so a success leaves no reason or extended code from an earlier
// call. The extended code is stored before DescribeFailure runs, because that reads it from the
// outcome.
void ControlHandle::Record(int code, const std::string& what) {
  outcome_ = Outcome{code, 0, ""};
  if (code == opos::OPOS_SUCCESS) return;
  long extended = 0;
  if (code == opos::OPOS_E_EXTENDED && Get(ids_.result_code_extended, extended))
    outcome_.extended = static_cast<int>(extended);
  if (ids_.error_string) {
    DISPPARAMS none;
    VARIANT text;
    if (SUCCEEDED(control_->Invoke(ids_.error_string, DISPATCH_PROPERTYGET, none, &text)) &&
        text.vt == VT_BSTR) {
      outcome_.reason = Utf16ToUtf8(text.bstrVal);
    }
  }
  if (outcome_.reason.empty()) outcome_.reason = DescribeFailure(code, what);
}

std::string ControlHandle::DescribeFailure(int code, const std::string& what) {
  std::string words = what + " failed: " + CodeName(code);
  if (outcome_.extended) {
    const char* name = opos::ExtendedCodeName(outcome_.extended);
    // The temporary number string lives until the end of this statement, long enough to be
    // appended.
    words += std::string(" / ") + (*name ? name : std::to_string(outcome_.extended).c_str());
  }
  return words;
}

int ControlHandle::SetStatusCallback(StatusCallback callback, void* user) {
  // The sink is filled before Advise, so an event finds its callback in place. Replacing one
  // callback by another changes just these fields and keeps the connection.
  sink_->callback = callback;
  sink_->user = user;
  auto& point = dynamic_cast<IConnectionPoint&>(*control_);
  // Advised only while a callback listens: a heard ErrorEvent is answered, an unheard one waits.
  if (callback && !advised_) {
    if (FAILED(point.Advise(sink_.get(), &cookie_)))
      return Refuse(opos::OPOS_E_FAILURE, "the control took no event sink");
    advised_ = true;
  } else if (!callback && advised_) {
    point.Unadvise(cookie_);
    advised_ = false;
  }
  return Succeed();
}

int ControlHandle::DispatchEvents() {
  if (!OnOwnThread()) {
    Refuse(opos::OPOS_E_ILLEGAL, "events are dispatched on the thread that opened the device");
    return -1;
  }
  return automation::DeliverPendingEvents();
}

}  // namespace tillkit::pos
