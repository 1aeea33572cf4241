// SPDX-License-Identifier: Apache-2.0
// The virtual printer's condition: the control interface's commands, and the status answers that
// follow the condition.
#include "opos/vprinter/printer_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace vprinter {
namespace {

// Drives PrinterState through text commands, drawer kicks and timed waits, then checks its replies
// and the condition they leave behind. The command test runs a table against one shared object, so
// each row's expected answer and status bytes depend on the rows above it, and reordering them
// breaks it. The drawer and printing tests each start from a fresh object and also build up state
// step by step. The timed drawer checks sleep for longer than the close delay they set.
TEST(PrinterState, ControlCommandsChangeTheCondition) {
  // 300 characters, well past the limit of 200. The named string must outlive the table, which
  // keeps only its c_str() pointer.
  const std::string too_long(300, 'x');
  const struct {
    const char* line;
    const char* answer;  // after this line, the lines before it applied in order
    int status[4];       // DLE EOT 1, 2, 3, 4 afterwards
  } steps[] = {
      {"status", "ok ready", {0x12, 0x12, 0x12, 0x12}},
      {"paper near-end", "ok paper near end", {0x12, 0x12, 0x12, 0x1E}},
      {"PAPER  Out\r", "ok paper out", {0x1A, 0x32, 0x12, 0x7E}},
      {"cover open", "ok paper out, cover open", {0x1A, 0x36, 0x12, 0x7E}},
      {"paper ok", "ok cover open", {0x1A, 0x16, 0x12, 0x12}},
      {"cover closed", "ok ready", {0x12, 0x12, 0x12, 0x12}},
      {"offline", "ok off line", {0x1A, 0x12, 0x12, 0x12}},
      {"online", "ok ready", {0x12, 0x12, 0x12, 0x12}},
      {"cover open", "ok cover open", {0x1A, 0x16, 0x12, 0x12}},
      {"normal", "ok ready", {0x12, 0x12, 0x12, 0x12}},
      // Refused lines change nothing.
      {"paper",
       "error unknown command (paper out|near-end|ok, cover open|closed, offline, online, normal, status, drawer open|closed)",
       {0x12, 0x12, 0x12, 0x12}},
      {"paper out now",
       "error unknown command (paper out|near-end|ok, cover open|closed, offline, online, normal, status, drawer open|closed)",
       {0x12, 0x12, 0x12, 0x12}},
      {"", "error an empty command", {0x12, 0x12, 0x12, 0x12}},
      {too_long.c_str(),
       "error a command line has at most 200 characters",
       {0x12, 0x12, 0x12, 0x12}},
  };
  PrinterState state;
  for (const auto& s : steps) {
    EXPECT_EQ(state.HandleLine(s.line), s.answer) << s.line;
    // Status numbers start at 1 and the array at 0, hence n - 1 below.
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(state.Get().StatusByte(n), s.status[n - 1]) << s.line << " DLE EOT " << n;
  }
}

TEST(PrinterState, TheDrawerOpensOnAKickAndShuts) {
  PrinterState state;
  EXPECT_EQ(state.Get().StatusByte(1), 0x12);
  // With a delay of 0 the kicked drawer must still be open at the next two checks; the explicit
  // close command shuts it.
  state.SetDrawerCloseDelay(0);
  state.KickDrawer();
  // 0x16 is the idle 0x12 with bit 2 (0x04) added.
  EXPECT_EQ(state.Get().StatusByte(1), 0x16) << "pin 3 high while open";
  EXPECT_EQ(state.HandleLine("normal"), "ok ready, drawer open") << "the drawer is no fault";
  EXPECT_EQ(state.HandleLine("drawer closed"), "ok ready");
  state.SetDrawerCloseDelay(50);
  state.KickDrawer();
  EXPECT_TRUE(state.Get().drawer_open);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(state.Get().drawer_open) << "shut by itself";
  // The 50 delay is still set here, so the wait that follows shows that it does not apply to a
  // drawer opened by command.
  EXPECT_EQ(state.HandleLine("drawer open"), "ok ready, drawer open");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(state.Get().drawer_open) << "opened by hand, it stays open";
}

TEST(PrinterState, StopsWhileItCannotPrint) {
  PrinterState state;
  EXPECT_TRUE(state.WaitUntilPrinting(0));
  state.HandleLine("paper near-end");
  EXPECT_TRUE(state.WaitUntilPrinting(0)) << "near the end it still prints";
  for (const char* fault : {"paper out", "cover open", "offline"}) {
    // Clears the fault of the previous round, so that each fault is shown to stop printing on its
    // own.
    state.HandleLine("normal");
    state.HandleLine(fault);
    EXPECT_FALSE(state.WaitUntilPrinting(10)) << fault;
  }
}

}  // namespace
}  // namespace vprinter
