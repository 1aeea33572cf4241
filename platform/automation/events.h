// SPDX-License-Identifier: Apache-2.0
// Events from a control to its program, as OLE Automation delivers them.
//
// A control offers a connection point (IConnectionPoint) on which the program advises its event sink:
// an IDispatch whose Invoke receives each event as a method call by the event's dispatch id. The kit's
// stand-in for QueryInterface is dynamic_cast from the control's IDispatch to IConnectionPoint.
//
// Events are delivered on the program's thread, the thread that made the control (its apartment), as
// the system posts them to that thread's message queue: a control raising an event on another thread
// posts it with PostEvent, and it is delivered when the program's thread serves its events. The
// dialog hosts do that in their loops (the Qt host when the queue's descriptor is readable, the script
// host before each command); a program without a window calls DeliverPendingEvents or WaitForEvents.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/automation/oleauto.h"

constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);

class IConnectionPoint {
 public:
  virtual ~IConnectionPoint() = default;
  // Connects a sink; the sink must stay alive until Unadvise (or until the control goes).
  virtual HRESULT Advise(IDispatch* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

namespace automation {

// The sinks of one connection point, for controls to keep and fire events to.
class EventSinks : public IConnectionPoint {
 public:
  HRESULT Advise(IDispatch* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  bool empty() const { return sinks_.empty(); }
  // Calls the event on every sink, in the order they were advised.
  void Fire(DISPID event, DISPPARAMS& params);

 private:
  std::map<DWORD, IDispatch*> sinks_;
  DWORD next_cookie_ = 1;
};

// The event queue of one thread.
class Apartment;
using ApartmentRef = std::shared_ptr<Apartment>;

// The current thread's apartment (made on first use).
ApartmentRef CurrentApartment();
// Queues work for delivery on the apartment's thread; callable from any thread. Work posted to an
// apartment whose thread has gone is dropped.
void PostEvent(const ApartmentRef& apartment, std::function<void()> work);
// Delivers what waits for the current thread, in the order it was posted; returns how many.
int DeliverPendingEvents();
// Waits up to timeout_ms (-1: for ever) for events for the current thread and delivers them; returns
// how many were delivered.
int WaitForEvents(int timeout_ms);
// A descriptor that is readable while events wait for the current thread (for a host's event loop).
int PendingEventsDescriptor();

}  // namespace automation
