// SPDX-License-Identifier: Apache-2.0
// The cash drawer through the C ABI, against the virtual printer's drawer over TCP: the kick opens it,
// the events and DrawerOpened follow it, wait_for_close gives up with a reason and returns once shut.
#include <gtest/gtest.h>
#include <poll.h>
#include <tillkit/pos.h>

#include <string>
#include <vector>

#include "opos/testing/vprinter_process.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using opos::testing::VprinterProcess;

// Drives the cash drawer functions as a C program would, once against a simulated printer and once
// with input that must be refused. The first test goes through the device life in order, open,
// callback, claim, enable, kick and wait, and reads the results both by direct calls and through
// status events. Collect appends the events to a vector, which EventArrives searches while it
// polls and dispatches on the test's own thread.
void Collect(void* user, int status) { static_cast<std::vector<int>*>(user)->push_back(status); }

// Tries up to 200 polls of 50 ms, so a missing event costs about 10 seconds before the answer is
// false. The vector is searched before polling, so a status delivered by an earlier dispatch
// counts at once.
bool EventArrives(tk_cashdrawer* d, const std::vector<int>& seen, int status) {
  for (int i = 0; i < 200; ++i) {
    for (int s : seen)
      if (s == status) return true;
    pollfd fd{tk_cashdrawer_event_fd(d), POLLIN, 0};
    if (::poll(&fd, 1, 50) > 0) tk_cashdrawer_dispatch_events(d);
  }
  return false;
}

TEST(CashDrawer, KickFollowAndWait) {
  tillkit::testing::TempPrefix prefix;
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", prefix.dir() + "/pages", "",
                          {"--drawer-closes", "0"});
  ASSERT_TRUE(printer.started());
  const std::string add = "'" + tillkit::testing::DistDir() +
                          "/nerolf' add cashdrawer Drawer 127.0.0.1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(add.c_str()), 0);

  tk_cashdrawer* d = nullptr;
  ASSERT_EQ(tk_cashdrawer_open("Drawer", &d), TK_OPOS_SUCCESS)
      << tk_cashdrawer_error_string(nullptr);
  std::vector<int> seen;
  // The callback keeps a pointer to seen, so the vector has to live until the handle is closed.
  ASSERT_EQ(tk_cashdrawer_set_status_callback(d, Collect, &seen), TK_OPOS_SUCCESS);
  // Kicking before the claim must be refused, and the refusal must leave a reason on the handle.
  EXPECT_EQ(tk_cashdrawer_open_drawer(d), TK_OPOS_E_NOTCLAIMED);
  EXPECT_NE(std::string(tk_cashdrawer_error_string(d)), "");
  ASSERT_EQ(tk_cashdrawer_claim(d, 1000), TK_OPOS_SUCCESS);
  ASSERT_EQ(tk_cashdrawer_set_enabled(d, 1), TK_OPOS_SUCCESS) << tk_cashdrawer_error_string(d);
  long cap = 0;
  EXPECT_EQ(tk_cashdrawer_get_long(d, "CapStatus", &cap), TK_OPOS_SUCCESS);
  EXPECT_EQ(cap, 1);

  EXPECT_EQ(tk_cashdrawer_open_drawer(d), TK_OPOS_SUCCESS) << tk_cashdrawer_error_string(d);
  EXPECT_TRUE(EventArrives(d, seen, TK_CASH_SUE_DRAWEROPEN));
  int opened = 0;
  EXPECT_EQ(tk_cashdrawer_drawer_opened(d, &opened), TK_OPOS_SUCCESS);
  EXPECT_EQ(opened, 1);
  // Nothing has shut the drawer yet, so the wait must run out its 200 ms.
  EXPECT_EQ(tk_cashdrawer_wait_for_close(d, 200), TK_OPOS_E_TIMEOUT);
  EXPECT_STREQ(tk_cashdrawer_error_string(d), "the drawer was not shut within 200 ms");

  printer.Command("drawer closed");
  EXPECT_EQ(tk_cashdrawer_wait_for_close(d, 10000), TK_OPOS_SUCCESS)
      << tk_cashdrawer_error_string(d);
  EXPECT_STREQ(tk_cashdrawer_error_string(d), "");
  // The wait above can succeed before the closing event is delivered, because callbacks run only
  // during a dispatch.
  EXPECT_TRUE(EventArrives(d, seen, TK_CASH_SUE_DRAWERCLOSED));
  EXPECT_EQ(tk_cashdrawer_release(d), TK_OPOS_SUCCESS);
  tk_cashdrawer_close(d);
  ::unsetenv("TILLKIT_NETPORT");
}

TEST(CashDrawer, BadInputGivesAReason) {
  tillkit::testing::TempPrefix prefix;
  tk_cashdrawer* d = nullptr;
  EXPECT_EQ(tk_cashdrawer_open("NoSuchDrawer", &d), TK_OPOS_E_NOEXIST);
  EXPECT_EQ(d, nullptr);
  EXPECT_NE(std::string(tk_cashdrawer_error_string(nullptr)), "");
  EXPECT_EQ(tk_cashdrawer_open(nullptr, &d), TK_OPOS_E_ILLEGAL);
  long value;
  int opened;
  // The calls in the braces run from left to right, so the reason checked below is the one left by
  // the last of them.
  const int null_calls[] = {tk_cashdrawer_claim(nullptr, 0),
                            tk_cashdrawer_release(nullptr),
                            tk_cashdrawer_set_enabled(nullptr, 1),
                            tk_cashdrawer_open_drawer(nullptr),
                            tk_cashdrawer_drawer_opened(nullptr, &opened),
                            tk_cashdrawer_wait_for_close(nullptr, 0),
                            tk_cashdrawer_get_long(nullptr, "State", &value),
                            tk_cashdrawer_set_status_callback(nullptr, nullptr, nullptr)};
  for (int code : null_calls) EXPECT_EQ(code, TK_OPOS_E_ILLEGAL);
  EXPECT_STREQ(tk_cashdrawer_error_string(nullptr), "the cash drawer handle is NULL");
  // The result is a count of events, so refusal is -1 and not a ResultCode.
  EXPECT_EQ(tk_cashdrawer_dispatch_events(nullptr), -1);
  tk_cashdrawer_close(nullptr);
}

}  // namespace
