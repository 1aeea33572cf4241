// SPDX-License-Identifier: Apache-2.0
#include "platform/automation/events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>

namespace automation {

HRESULT EventSinks::Advise(IDispatch* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = next_cookie_++;
  sinks_[*cookie] = sink;
  return S_OK;
}

HRESULT EventSinks::Unadvise(DWORD cookie) {
  return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

void EventSinks::Fire(DISPID event, DISPPARAMS& params) {
  // A sink may unadvise itself while it handles the event: walk a copy.
  const auto sinks = sinks_;
  for (const auto& [cookie, sink] : sinks) {
    if (sinks_.count(cookie)) sink->Invoke(event, DISPATCH_METHOD, params, nullptr);
  }
}

class Apartment {
 public:
  Apartment() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Apartment() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
  }
  int Deliver() {
    int delivered = 0;
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          std::uint64_t count;
          if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
          return delivered;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();  // outside the lock: a handler may post, or call the control
      ++delivered;
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

ApartmentRef CurrentApartment() {
  thread_local ApartmentRef apartment = std::make_shared<Apartment>();
  return apartment;
}

void PostEvent(const ApartmentRef& apartment, std::function<void()> work) {
  if (apartment) apartment->Post(std::move(work));
}

int DeliverPendingEvents() { return CurrentApartment()->Deliver(); }

int WaitForEvents(int timeout_ms) {
  const ApartmentRef apartment = CurrentApartment();
  if (const int n = apartment->Deliver()) return n;
  pollfd p{apartment->fd(), POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  return apartment->Deliver();
}

int PendingEventsDescriptor() { return CurrentApartment()->fd(); }

}  // namespace automation
