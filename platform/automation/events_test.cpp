// SPDX-License-Identifier: Apache-2.0
// Events from a control to its program: sinks advised on a connection point, and work posted from
// other threads delivered on the thread that owns the apartment, in order, only when it serves them.
#include "platform/automation/events.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

namespace {

class RecordingSink : public IDispatch {
 public:
  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT*) override {
    calls.push_back({id, params.args.empty() ? 0 : params.args[0].lVal});
    EXPECT_EQ(flags, DISPATCH_METHOD);
    if (on_call) on_call();
    return S_OK;
  }
  std::vector<std::pair<DISPID, LONG>> calls;
  std::function<void()> on_call;
};

TEST(Events, SinksReceiveEventsInTheOrderTheyWereAdvised) {
  automation::EventSinks sinks;
  RecordingSink a, b;
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(sinks.Advise(&a, &ca), S_OK);
  ASSERT_EQ(sinks.Advise(&b, &cb), S_OK);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(sinks.Advise(nullptr, &ca), E_POINTER);
  // A sink that unadvises the other while it handles an event: the other gets no more events.
  a.on_call = [&] { sinks.Unadvise(cb); };
  DISPPARAMS params{{VARIANT::Long(24)}};
  sinks.Fire(5, params);
  EXPECT_EQ(a.calls, (std::vector<std::pair<DISPID, LONG>>{{5, 24}}));
  EXPECT_TRUE(b.calls.empty());
  EXPECT_EQ(sinks.Unadvise(cb), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sinks.Unadvise(ca), S_OK);
  EXPECT_TRUE(sinks.empty());
}

TEST(Events, PostedWorkRunsOnTheApartmentsThreadWhenItServesEvents) {
  const automation::ApartmentRef mine = automation::CurrentApartment();
  const std::thread::id me = std::this_thread::get_id();
  std::vector<int> order;
  std::thread other([&] {
    for (int i = 1; i <= 3; ++i) {
      automation::PostEvent(mine, [&, i] {
        EXPECT_EQ(std::this_thread::get_id(), me);
        order.push_back(i);
      });
    }
  });
  other.join();
  EXPECT_TRUE(order.empty()) << "nothing runs until the thread serves its events";
  pollfd p{automation::PendingEventsDescriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1) << "the descriptor a host watches is readable";
  EXPECT_EQ(automation::DeliverPendingEvents(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "and quiet again";
  // WaitForEvents returns with what arrives while it waits, or with nothing at its time-out.
  std::thread later([&] { automation::PostEvent(mine, [&] { order.push_back(4); }); });
  int delivered = 0;
  for (int i = 0; i < 100 && !delivered; ++i) delivered = automation::WaitForEvents(50);
  later.join();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(automation::WaitForEvents(10), 0);
  EXPECT_EQ(order.back(), 4);
}

}  // namespace
