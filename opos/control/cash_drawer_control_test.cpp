// SPDX-License-Identifier: Apache-2.0
// The CashDrawer control on entries made by `nerolf add cashdrawer`, against the virtual printer's
// drawer over TCP and over a pseudo-terminal (a serial line): the kick opens it, DrawerOpened and the
// events follow it, WaitForDrawerClose returns when it is shut and gives up cleanly when it is not.
// The kick's bytes on a collecting printer; each control refuses the other class's LDN.
#include "opos/control/cash_drawer_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <tuple>

#include "opos/control/dispatch_ids.h"
#include "opos/control/pos_printer_control.h"
#include "opos/testing/device_store.h"
#include "opos/testing/dispatch_calls.h"
#include "opos/testing/vprinter_process.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace opos {
namespace {

using opos::testing::CallMethod;
using opos::testing::EventRecorder;
using opos::testing::GetLong;
using opos::testing::LinkPort;
using opos::testing::VprinterProcess;

class CashDrawer : public ::testing::Test {
 protected:
  // `nerolf add CLASS LDN PORT` in this prefix; its exit code.
  int NerolfAdd(const std::string& device_class, const std::string& ldn, const std::string& port) {
    const std::string command = "'" + tillkit::testing::DistDir() + "/nerolf' add " + device_class +
                                " " + ldn + " " + port + " >/dev/null 2>&1";
    return std::system(command.c_str()) >> 8;
  }
  LONG Method(IDispatch& c, DISPID id, std::vector<VARIANT> args) {
    return CallMethod(c, id, std::move(args));
  }
  LONG Get(IDispatch& c, DISPID id) { return GetLong(c, id); }
  void Enable(CashDrawerControl& c, const std::string& ldn) {
    ASSERT_EQ(Method(c, cash_dispid::kOpen, {VARIANT::String(AnsiToBstr(ldn))}), OPOS_SUCCESS);
    ASSERT_EQ(Method(c, cash_dispid::kClaimDevice, {VARIANT::Long(1000)}), OPOS_SUCCESS);
    DISPPARAMS on{{VARIANT::Bool(TRUE)}};
    ASSERT_EQ(c.Invoke(cash_dispid::kDeviceEnabled, DISPATCH_PROPERTYPUT, on, nullptr), S_OK);
    ASSERT_EQ(Get(c, cash_dispid::kResultCode), OPOS_SUCCESS);
  }
  LONG WaitForClose(CashDrawerControl& c, LONG timeout_ms) {
    return Method(
        c, cash_dispid::kWaitForDrawerClose,
        {VARIANT::Long(timeout_ms), VARIANT::Long(1000), VARIANT::Long(100), VARIANT::Long(100)});
  }
  // Kick, follow, wait, time out: the drawer shuts on the control port only (no delay).
  void FollowTheDrawer(VprinterProcess& printer) {
    ASSERT_TRUE(printer.started());
    CashDrawerControl drawer;
    EventRecorder sink;
    DWORD cookie;
    ASSERT_EQ(drawer.Advise(&sink, &cookie), S_OK);
    Enable(drawer, "D1");
    EXPECT_EQ(Get(drawer, cash_dispid::kCapStatus), 1);
    EXPECT_EQ(Get(drawer, cash_dispid::kCapStatusMultiDrawerDetect), 0);
    EXPECT_EQ(Get(drawer, cash_dispid::kDrawerOpened), 0);
    EXPECT_EQ(WaitForClose(drawer, 100), OPOS_SUCCESS) << "a shut drawer: at once";

    EXPECT_EQ(Method(drawer, cash_dispid::kOpenDrawer, {}), OPOS_SUCCESS);
    // A drawer takes a moment to spring open (the printer answers status before it acts on a kick).
    EXPECT_TRUE(sink.WaitFor(cash_dispid::kStatusUpdateEvent, CASH_SUE_DRAWEROPEN));
    EXPECT_EQ(Get(drawer, cash_dispid::kDrawerOpened), 1);
    EXPECT_EQ(printer.Command("status"), "ok ready, drawer open") << "the kick reached the printer";
    EXPECT_EQ(WaitForClose(drawer, 300), OPOS_E_TIMEOUT);
    EXPECT_EQ(Get(drawer, cash_dispid::kDrawerOpened), 1) << "still open after the time-out";

    printer.Command("drawer closed");
    EXPECT_EQ(WaitForClose(drawer, 5000), OPOS_SUCCESS);
    EXPECT_EQ(Get(drawer, cash_dispid::kDrawerOpened), 0);
    EXPECT_TRUE(sink.WaitFor(cash_dispid::kStatusUpdateEvent, CASH_SUE_DRAWERCLOSED));
    EXPECT_EQ(Method(drawer, cash_dispid::kClose, {}), OPOS_SUCCESS);

    const std::string trace = tillkit::testing::ReadFile(trace_);
    for (const char* line :
         {"OpenDrawer() = 0\n", "StatusUpdateEvent(1)  # drawer open\n",
          "WaitForDrawerClose(300,1000,100,100) = 112  # the drawer was not shut within 0.3 s\n",
          "StatusUpdateEvent(0)  # drawer closed\n"}) {
      EXPECT_NE(trace.find(line), std::string::npos) << line << trace;
    }
  }

  tillkit::testing::TempPrefix prefix_;
  std::string trace_ = prefix_.dir() + "/trace.txt";
  std::string pages_ = prefix_.dir() + "/pages";
  opos::testing::ControlTestEnvironment environment_{trace_};
};

TEST_F(CashDrawer, OverTcp) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_, "",
                          {"--drawer-closes", "0"});
  ASSERT_EQ(NerolfAdd("cashdrawer", "D1", "127.0.0.1"), 0);
  FollowTheDrawer(printer);
}

TEST_F(CashDrawer, OverASerialLine) {
  const std::string link = prefix_.dir() + "/vprinter-tty";
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_, link,
                          {"--drawer-closes", "0"});
  LinkPort("com2", link);
  ASSERT_EQ(NerolfAdd("cashdrawer", "D1", "COM2"), 0);  // 19200 baud, no parity
  FollowTheDrawer(printer);
}

// A drawer that shuts by itself (the virtual printer's delay) ends the wait without the operator.
TEST_F(CashDrawer, ADrawerThatShutsByItself) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_, "",
                          {"--drawer-closes", "300"});
  ASSERT_TRUE(printer.started());
  ASSERT_EQ(NerolfAdd("cashdrawer", "D1", "127.0.0.1"), 0);
  CashDrawerControl drawer;
  Enable(drawer, "D1");
  EXPECT_EQ(Method(drawer, cash_dispid::kOpenDrawer, {}), OPOS_SUCCESS);
  EXPECT_EQ(Get(drawer, cash_dispid::kDrawerOpened), 1)
      << "OpenDrawer returns once the drawer is seen open";
  EXPECT_EQ(WaitForClose(drawer, 5000), OPOS_SUCCESS);
  EXPECT_EQ(Get(drawer, cash_dispid::kDrawerOpened), 0);
}

// `nerolf drawer` runs the control as an application does: outcome, result codes, exit status.
TEST_F(CashDrawer, NerolfDrawerCommand) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_, "",
                          {"--drawer-closes", "0"});
  ASSERT_TRUE(printer.started());
  ASSERT_EQ(NerolfAdd("cashdrawer", "D1", "127.0.0.1"), 0);
  const std::string out = prefix_.dir() + "/out.txt";
  auto nerolf = [&](const std::string& args, int* code) {
    const std::string command =
        "'" + tillkit::testing::DistDir() + "/nerolf' drawer " + args + " >'" + out + "' 2>&1";
    *code = std::system(command.c_str()) >> 8;
    return tillkit::testing::ReadFile(out);
  };
  const std::string started =
      "Open: ResultCode 0\nClaimDevice: ResultCode 0\nDeviceEnabled: ResultCode 0\n";
  const struct {
    const char* args;
    const char* operator_first;  // on the printer's control port before the command ("" none)
    int code;
    std::string output;
  } cases[] = {
      {"D1 status", "", 0, started + "The drawer is closed.\nDrawerOpened: ResultCode 0\n"},
      {"D1 open", "", 0, started + "OpenDrawer: ResultCode 0\n"},
      {"D1 status", "", 0, started + "The drawer is open.\nDrawerOpened: ResultCode 0\n"},
      {"D1 wait 1", "", 1,
       started + "WaitForDrawerClose: ResultCode 112\nThe drawer was not closed in time.\n"},
      {"D1 wait 1", "drawer closed", 0,
       started + "WaitForDrawerClose: ResultCode 0\nThe drawer is closed.\n"},
      {"P9 open", "", 1, "Open: ResultCode 109\n"},
  };
  for (const auto& c : cases) {
    if (*c.operator_first) printer.Command(c.operator_first);
    int code = -1;
    EXPECT_EQ(nerolf(c.args, &code), c.output) << c.args;
    EXPECT_EQ(code, c.code) << c.args;
  }
  int code = -1;
  EXPECT_NE(nerolf("D1 shut", &code).find("expected open, status or wait"), std::string::npos);
  EXPECT_EQ(code, 2);
}

// A drawer on the connector of a printer that another program has claimed and enabled, on one serial
// line: the kick comes between the printer's jobs, and each device gets its own status answers.
TEST_F(CashDrawer, SharesTheSerialLineWithAClaimedPrinter) {
  const std::string link = prefix_.dir() + "/vprinter-tty";
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_, link,
                          {"--drawer-closes", "0"});
  ASSERT_TRUE(printer.started());
  LinkPort("com3", link);
  for (const auto& [ldn, key, device_class] :
       {std::tuple{"P3", "KT-31_3", "POSPrinter"}, {"D3", "Standard_3", "CashDrawer"}}) {
    opos::testing::TestDevice entry;
    entry.ldn = ldn;
    entry.key = key;
    entry.device_class = device_class;
    entry.port = "COM3";
    entry.dwords = {{"BaudRate", 7}, {"Parity", 0}, {"Timeout", 2000}, {"StatusPollMs", 50}};
    opos::testing::AddDevice(entry);
  }
  PosPrinterControl pos;  // "another program": its own control, claim and line
  auto print = [&](const std::string& text) {
    return Method(pos, dispid::kPrintNormal,
                  {VARIANT::Long(PTR_S_RECEIPT), VARIANT::String(AnsiToBstr(text))});
  };
  ASSERT_EQ(Method(pos, dispid::kOpen, {VARIANT::String(u"P3")}), OPOS_SUCCESS);
  ASSERT_EQ(Method(pos, dispid::kClaimDevice, {VARIANT::Long(1000)}), OPOS_SUCCESS);
  DISPPARAMS on{{VARIANT::Bool(TRUE)}};
  ASSERT_EQ(pos.Invoke(dispid::kDeviceEnabled, DISPATCH_PROPERTYPUT, on, nullptr), S_OK);
  ASSERT_EQ(Get(pos, dispid::kResultCode), OPOS_SUCCESS);
  CashDrawerControl drawer;
  Enable(drawer, "D3");
  const std::string line(40, 'x');
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(print("before " + line + "\n"), OPOS_SUCCESS);
    EXPECT_EQ(Method(drawer, cash_dispid::kOpenDrawer, {}), OPOS_SUCCESS);
    EXPECT_EQ(Get(drawer, cash_dispid::kDrawerOpened), 1);
    EXPECT_EQ(print("after " + line + "\n"), OPOS_SUCCESS);
    printer.Command("drawer closed");
    EXPECT_EQ(WaitForClose(drawer, 5000), OPOS_SUCCESS);
  }
  EXPECT_EQ(Method(drawer, cash_dispid::kClose, {}), OPOS_SUCCESS);
  EXPECT_EQ(Method(pos, dispid::kClose, {}), OPOS_SUCCESS);
  printer.Stop();
  const std::string printed = printer.PrintedBytes();
  EXPECT_EQ(opos::testing::Occurrences(printed, "before " + line + "\n"), 5);
  EXPECT_EQ(opos::testing::Occurrences(printed, "after " + line + "\n"), 5);
  EXPECT_EQ(opos::testing::Occurrences(printed, std::string("\x1bp\x00\x32\x64", 5)), 5)
      << "every kick, whole";
}

// The kick's bytes, with the pin and pulse of the entry's optional values.
TEST_F(CashDrawer, KickBytesFollowTheEntry) {
  const struct {
    std::map<std::string, DWORD> values;
    std::string kick;
  } cases[] = {
      {{}, std::string("\x1bp\x00\x32\x64", 5)},
      {{{"DrawerPin", 5}, {"DrawerPulseOnMs", 20}, {"DrawerPulseOffMs", 500}},
       std::string("\x1bp\x01\x0a\xfa", 5)},
  };
  for (const auto& c : cases) {
    opos::testing::TcpPrinter collector;
    const opos::testing::TestDevice entry{.ldn = "K1",
                                          .key = "Standard_9",
                                          .port = "IP_127.0.0.1",
                                          .dwords = c.values,
                                          .device_class = "CashDrawer"};
    opos::testing::AddDevice(entry);
    CashDrawerControl drawer;
    Enable(drawer, "K1");
    EXPECT_EQ(Method(drawer, cash_dispid::kOpenDrawer, {}), OPOS_SUCCESS);
    EXPECT_NE(collector.Received(c.kick.size() + 3).find(c.kick), std::string::npos);
    Method(drawer, cash_dispid::kClose, {});
  }
}

// Each control opens only the LDNs of its own class.
TEST_F(CashDrawer, EachControlRefusesTheOtherClass) {
  ASSERT_EQ(NerolfAdd("cashdrawer", "D1", "127.0.0.1"), 0);
  ASSERT_EQ(NerolfAdd("posprinter", "P1", "127.0.0.2"), 0);
  CashDrawerControl drawer;
  EXPECT_EQ(Method(drawer, cash_dispid::kOpen, {VARIANT::String(u"P1")}), OPOS_E_NOEXIST);
  PosPrinterControl printer;
  EXPECT_EQ(Method(printer, dispid::kOpen, {VARIANT::String(u"D1")}), OPOS_E_NOEXIST);
  EXPECT_EQ(Method(drawer, cash_dispid::kOpen, {VARIANT::String(u"D1")}), OPOS_SUCCESS);
  EXPECT_NE(tillkit::testing::ReadFile(trace_).find(
                "Open(\"P1\") = 109  # the CashDrawer class has no device \"P1\""),
            std::string::npos);
}

}  // namespace
}  // namespace opos
