// SPDX-License-Identifier: Apache-2.0
// What a tk_posprinter or tk_cashdrawer handle is: one OPOS control (the same class nerolf drives),
// the outcome of the handle's last call (ResultCode, ResultCodeExtended, the reason in UTF-8), and
// the sink that turns the control's StatusUpdateEvents into the program's callback.
//
// Calls without a handle (a failed open, a NULL handle) keep their outcome per thread, so that a
// program can still read why (ThreadOutcome).
#pragma once

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/events.h"
#include "platform/automation/oleauto.h"
#include "opos/opos_codes.h"

namespace tillkit::pos {

// The outcome of one call.
struct Outcome {
  int code = 0;
  int extended = 0;
  std::string reason;  // UTF-8; empty after a success
};

// The calling thread's outcome of its last call without a handle.
Outcome& ThreadOutcome();
// Records a refusal in `outcome` and returns its code.
int Refuse(Outcome& outcome, int code, std::string reason);

using StatusCallback = void (*)(void* user, int status);

// Dispatch ids both OPOS controls give the same members.
struct ControlIds {
  DISPID open, close, claim, release, device_enabled, result_code, result_code_extended;
  DISPID status_update_event;
  DISPID error_string;  // 0: the control has none
};

class ControlHandle {
 public:
  ControlHandle(std::unique_ptr<IDispatch> control, const ControlIds& ids);
  virtual ~ControlHandle();
  ControlHandle(const ControlHandle&) = delete;
  ControlHandle& operator=(const ControlHandle&) = delete;

  // Open(ldn) on the control; the outcome is recorded.
  int Open(const std::string& ldn_utf8);
  // Gives the device up as a program closing it should: disabled, released, closed.
  void Close();

  // A method of the control with its arguments; returns the ResultCode and records the outcome.
  int Call(DISPID id, std::vector<VARIANT> args, const std::string& what);
  // A settable property; returns the control's ResultCode afterwards and records the outcome.
  int Put(DISPID id, VARIANT value, const std::string& what);
  // A property's value (BOOL as 1/0); false when the control has no such member to read.
  bool Get(DISPID id, long& value);

  int Refuse(int code, std::string reason) {
    return pos::Refuse(outcome_, code, std::move(reason));
  }
  int Succeed() { return Refuse(0, ""); }
  const Outcome& outcome() const { return outcome_; }
  void set_outcome(Outcome outcome) { outcome_ = std::move(outcome); }

  // The status callback (nullptr removes it).
  int SetStatusCallback(StatusCallback callback, void* user);
  int EventDescriptor() const { return event_fd_; }
  // Delivers the waiting events of the calling thread; -1 when that is not the handle's thread.
  int DispatchEvents();
  bool OnOwnThread() const { return std::this_thread::get_id() == thread_; }

  IDispatch& control() { return *control_; }

 protected:
  // The words for a failed call when the control cannot say them itself.
  virtual std::string DescribeFailure(int code, const std::string& what);

 private:
  class StatusSink;
  void Record(int code, const std::string& what);

  std::unique_ptr<IDispatch> control_;
  ControlIds ids_;
  std::unique_ptr<StatusSink> sink_;
  DWORD cookie_ = 0;
  bool advised_ = false;
  std::thread::id thread_ = std::this_thread::get_id();
  int event_fd_ = automation::PendingEventsDescriptor();
  Outcome outcome_;
};

// tk_*_open: a new handle of type Handle opened on the LDN into *out, or nothing and the refusal in
// the thread's outcome.
template <class Handle>
int OpenHandle(const char* ldn, Handle** out) {
  if (!out)
    return Refuse(ThreadOutcome(), opos::OPOS_E_ILLEGAL, "the place for the handle is NULL");
  *out = nullptr;
  if (!ldn) return Refuse(ThreadOutcome(), opos::OPOS_E_ILLEGAL, "the device name is NULL");
  auto* handle = new (std::nothrow) Handle;
  if (!handle) return Refuse(ThreadOutcome(), opos::OPOS_E_FAILURE, "out of memory");
  const int code = handle->Open(ldn);
  if (code != opos::OPOS_SUCCESS) {
    ThreadOutcome() = handle->outcome();
    delete handle;
    return code;
  }
  ThreadOutcome() = {};
  *out = handle;
  return code;
}

// tk_*_close: the device given up and the handle freed (a NULL handle is nothing to do).
template <class Handle>
void CloseHandle(Handle* handle) {
  if (!handle) return;
  handle->Close();
  delete handle;
}

// The UnifiedPOS name of a ResultCode, or its number.
std::string CodeName(int code);

}  // namespace tillkit::pos
