// SPDX-License-Identifier: Apache-2.0
// The control against the virtual printer program, over TCP and over a pseudo-terminal (a serial
// line): an operator takes the printer through each fault on its control port and back, and the
// program sees it in the properties, the ResultCodes, ErrorString and the events (delivered on this
// thread and written to the trace), while the printed pages show nothing lost and nothing doubled.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <vector>

#include "opos/control/dispatch_ids.h"
#include "opos/control/pos_printer_control.h"
#include "opos/testing/device_store.h"
#include "opos/testing/dispatch_calls.h"
#include "opos/testing/vprinter_process.h"
#include "platform/automation/events.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace opos {
namespace {

using opos::testing::AddDevice;
using opos::testing::LinkPort;
using opos::testing::Occurrences;
using opos::testing::TestDevice;
using opos::testing::VprinterProcess;

using Sink = opos::testing::EventRecorder;

class PrinterCondition : public ::testing::Test {
 protected:
  LONG Method(DISPID id, std::vector<VARIANT> args) {
    return opos::testing::CallMethod(control_, id, std::move(args));
  }
  LONG Print(const std::string& text) {
    return Method(dispid::kPrintNormal,
                  {VARIANT::Long(PTR_S_RECEIPT), VARIANT::String(AnsiToBstr(text))});
  }
  LONG Get(DISPID id) { return opos::testing::GetLong(control_, id); }
  std::string ErrorString() { return opos::testing::GetText(control_, dispid::kErrorString); }
  void Put(DISPID id, LONG value) { opos::testing::PutLong(control_, id, value); }
  // Opens, claims and enables P1 with power reporting, the sink advised.
  void Start() {
    DWORD cookie = 0;
    ASSERT_EQ(control_.Advise(&sink_, &cookie), S_OK);
    ASSERT_EQ(Method(dispid::kOpen, {VARIANT::String(u"P1")}), OPOS_SUCCESS) << ErrorString();
    ASSERT_EQ(Method(dispid::kClaimDevice, {VARIANT::Long(1000)}), OPOS_SUCCESS) << ErrorString();
    Put(dispid::kPowerNotify, OPOS_PN_ENABLED);
    Put(dispid::kDeviceEnabled, 1);
    ASSERT_EQ(Get(dispid::kResultCode), OPOS_SUCCESS) << ErrorString();
    ASSERT_TRUE(sink_.WaitFor(dispid::kStatusUpdateEvent, OPOS_SUE_POWER_ONLINE));
  }

  // Each fault and back, a transaction across a paper out, and the pages afterwards.
  void ThroughEveryFault(VprinterProcess& printer) {
    ASSERT_TRUE(printer.started());
    Start();
    EXPECT_EQ(Get(dispid::kCapRecEmptySensor), 1);
    EXPECT_EQ(Get(dispid::kCapRecNearEndSensor), 1);
    EXPECT_EQ(Get(dispid::kCapCoverSensor), 1);
    EXPECT_EQ(Get(dispid::kPowerState), OPOS_PS_ONLINE);
    EXPECT_EQ(Print("first line\n"), OPOS_SUCCESS);
    // The operator's own tool: `vprinter control` says the condition and exits 0 on "ok".
    const std::string command = tillkit::testing::DistDir() + "/vprinter" +
                                " control 127.0.0.1:" + std::to_string(printer.control_port()) +
                                " paper ok >/dev/null";
    control_command_exit_ = std::system(command.c_str()) >> 8;

    const struct {
      const char* set;
      LONG event;       // StatusUpdateEvent when set
      DISPID property;  // TRUE while set (0: none)
      LONG result, extended;
      const char* words;  // in ErrorString when refused
      const char* clear;
      LONG cleared_event;
    } faults[] = {
        {"paper near-end", PTR_SUE_REC_NEAREMPTY, dispid::kRecNearEnd, OPOS_SUCCESS, 0, "",
         "paper ok", PTR_SUE_REC_PAPEROK},
        {"paper out", PTR_SUE_REC_EMPTY, dispid::kRecEmpty, OPOS_E_EXTENDED, OPOS_EPTR_REC_EMPTY,
         "paper out", "paper ok", PTR_SUE_REC_PAPEROK},
        {"cover open", PTR_SUE_COVER_OPEN, dispid::kCoverOpen, OPOS_E_EXTENDED,
         OPOS_EPTR_COVER_OPEN, "cover open", "cover closed", PTR_SUE_COVER_OK},
        {"offline", OPOS_SUE_POWER_OFFLINE, 0, OPOS_E_OFFLINE, 0, "off line", "online",
         OPOS_SUE_POWER_ONLINE},
    };
    for (const auto& f : faults) {
      SCOPED_TRACE(f.set);
      EXPECT_EQ(printer.Command(f.set).substr(0, 2), "ok");
      ASSERT_TRUE(sink_.WaitFor(dispid::kStatusUpdateEvent, f.event));
      if (f.property) {
        EXPECT_EQ(Get(f.property), 1);
      }
      EXPECT_EQ(Print(std::string("while ") + f.set + "\n"), f.result);
      EXPECT_EQ(Get(dispid::kResultCodeExtended), f.extended);
      if (f.result != OPOS_SUCCESS) {
        EXPECT_NE(ErrorString().find(f.words), std::string::npos) << ErrorString();
      }
      EXPECT_EQ(printer.Command(f.clear).substr(0, 2), "ok");
      ASSERT_TRUE(sink_.WaitFor(dispid::kStatusUpdateEvent, f.cleared_event));
      if (f.property) {
        EXPECT_EQ(Get(f.property), 0);
      }
      EXPECT_EQ(Print(std::string("after ") + f.set + "\n"), OPOS_SUCCESS) << ErrorString();
    }

    // A transaction that meets a paper out stays open; ended again once the paper is back, it prints whole.
    EXPECT_EQ(Method(dispid::kTransactionPrint,
                     {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(PTR_TP_TRANSACTION)}),
              0);
    EXPECT_EQ(Print("in the transaction\n"), OPOS_SUCCESS);
    printer.Command("paper out");
    ASSERT_TRUE(sink_.WaitFor(dispid::kStatusUpdateEvent, PTR_SUE_REC_EMPTY));
    EXPECT_EQ(Method(dispid::kTransactionPrint,
                     {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(PTR_TP_NORMAL)}),
              OPOS_E_EXTENDED);
    EXPECT_EQ(Get(dispid::kResultCodeExtended), OPOS_EPTR_REC_EMPTY);
    printer.Command("paper ok");
    ASSERT_TRUE(sink_.WaitFor(dispid::kStatusUpdateEvent, PTR_SUE_REC_PAPEROK));
    EXPECT_EQ(Method(dispid::kTransactionPrint,
                     {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(PTR_TP_NORMAL)}),
              OPOS_SUCCESS);
    EXPECT_EQ(Method(dispid::kClose, {}), OPOS_SUCCESS);
    printer.Stop();

    bool pngs = false;
    const std::string printed = printer.PrintedBytes(&pngs);
    EXPECT_EQ(control_command_exit_, 0) << "vprinter control paper ok";
    EXPECT_TRUE(pngs);
    for (const char* once :
         {"first line\n", "while paper near-end\n", "after paper near-end\n", "after paper out\n",
          "after cover open\n", "after offline\n", "in the transaction\n"}) {
      EXPECT_EQ(Occurrences(printed, once), 1) << once;
    }
    for (const char* never : {"while paper out", "while cover open", "while offline"}) {
      EXPECT_EQ(Occurrences(printed, never), 0) << never;
    }
    const std::string trace = tillkit::testing::ReadFile(trace_);
    for (const char* line :
         {"StatusUpdateEvent(24)  # paper out\n", "StatusUpdateEvent(26)  # paper ok\n",
          "StatusUpdateEvent(11)  # cover open\n", "StatusUpdateEvent(2003)  # off line\n",
          "PrintNormal(2,\"while paper out\\n\") = 114  # "}) {
      EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    }
  }

  tillkit::testing::TempPrefix prefix_;
  std::string trace_ = prefix_.dir() + "/trace.txt";
  std::string pages_ = prefix_.dir() + "/pages";
  PosPrinterControl control_;
  Sink sink_;
  int control_command_exit_ = -1;
  opos::testing::ControlTestEnvironment environment_{trace_};
};

TEST_F(PrinterCondition, OverTcp) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_);
  TestDevice device;
  device.port = "IP_127.0.0.1";
  device.dwords = {{"Timeout", 2000}, {"StatusPollMs", 100}};
  AddDevice(device);
  ThroughEveryFault(printer);
}

TEST_F(PrinterCondition, OverASerialLine) {
  const std::string link = prefix_.dir() + "/vprinter-tty";
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_, link);
  LinkPort("com1", link);
  TestDevice device;
  device.port = "COM1";
  device.dwords = {{"BaudRate", 7}, {"Parity", 0}, {"Timeout", 2000}, {"StatusPollMs", 100}};
  AddDevice(device);
  ThroughEveryFault(printer);
}

// Asynchronous output that meets the paper out is held, reported by an ErrorEvent and the error state,
// and printed once, whole, when the paper is back. (The condition is asked rarely here, so that the
// output is accepted before the service has heard of the paper out.)
TEST_F(PrinterCondition, HeldOutputPrintsOnceThePaperIsBack) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_);
  ASSERT_TRUE(printer.started());
  TestDevice device;
  device.port = "IP_127.0.0.1";
  device.dwords = {{"Timeout", 2000}, {"StatusPollMs", 1500}};
  AddDevice(device);
  Start();
  Put(dispid::kAsyncMode, 1);
  EXPECT_EQ(printer.Command("paper out"), "ok paper out");
  EXPECT_EQ(Print("first held line\n"), OPOS_SUCCESS)
      << "accepted: the service last heard the printer ready";
  // The first line may already have met the paper out by now: then the second is refused at once, and
  // must not print; accepted, it is held with the first and prints once.
  const LONG second = Print("second held line\n");
  ASSERT_TRUE(second == OPOS_SUCCESS || second == OPOS_E_EXTENDED) << second;
  sink_.response =
      OPOS_ER_CLEAR + 1000;  // an answer that neither retries nor clears: it stays held
  ASSERT_TRUE(sink_.WaitFor(dispid::kErrorEvent, OPOS_E_EXTENDED));
  EXPECT_EQ(sink_.events[sink_.seen - 1].args,
            (std::vector<LONG>{OPOS_E_EXTENDED, OPOS_EPTR_REC_EMPTY, OPOS_EL_OUTPUT,
                               OPOS_ER_CLEAR + 1000}));
  EXPECT_EQ(Get(dispid::kState), OPOS_S_ERROR);
  EXPECT_NE(ErrorString().find("paper out"), std::string::npos) << ErrorString();
  printer.Command("paper ok");
  LONG state = OPOS_S_ERROR;
  for (int i = 0; i < 500 && state != OPOS_S_IDLE; ++i) {
    ::usleep(10000);
    state = Get(dispid::kState);
  }
  EXPECT_EQ(state, OPOS_S_IDLE);
  EXPECT_EQ(Method(dispid::kClose, {}), OPOS_SUCCESS);
  printer.Stop();
  const std::string printed = printer.PrintedBytes();
  EXPECT_EQ(Occurrences(printed, "first held line\n"), 1);
  EXPECT_EQ(Occurrences(printed, "second held line\n"), second == OPOS_SUCCESS ? 1 : 0);
  if (second == OPOS_SUCCESS) {
    EXPECT_LT(printed.find("first held line\n"), printed.find("second held line\n"));
  }
  EXPECT_NE(tillkit::testing::ReadFile(trace_).find("ErrorEvent(114,203,1) = 1012  # 127.0.0.1:"),
            std::string::npos);
}

// Inside a transaction the print calls only check and buffer; the printer's condition is decided when
// the transaction ends, which fails with the fault and keeps the transaction whole until its bytes are
// written. Both orders, with the condition asked rarely (so that the service can trust a stale
// "ready"): the service knew of the paper out before the transaction began (a refused line told it),
// or it first hears of it from the write at the end.
TEST_F(PrinterCondition, ATransactionMeetingAPaperOutIsKeptWholeAndPrintsOnce) {
  const struct {
    const char* name;
    bool known_before;  // a refused line outside the transaction told the service of the paper out
  } orders[] = {{"fault known at the start", true},
                {"fault found by the write after a stale ready", false}};
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_);
  ASSERT_TRUE(printer.started());
  TestDevice device;
  device.port = "IP_127.0.0.1";
  device.dwords = {{"Timeout", 2000}, {"StatusPollMs", 60000}};
  AddDevice(device);
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const auto transaction = [this](LONG control) {
    return Method(dispid::kTransactionPrint,
                  {VARIANT::Long(PTR_S_RECEIPT), VARIANT::Long(control)});
  };
  std::vector<std::string> lines;
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    EXPECT_EQ(printer.Command("paper out"), "ok paper out");
    if (order.known_before) {
      EXPECT_EQ(Print(std::string("refused before ") + order.name + "\n"), OPOS_E_EXTENDED);
    }
    ASSERT_EQ(transaction(PTR_TP_TRANSACTION), OPOS_SUCCESS) << ErrorString();
    for (int i = 1; i <= 3; ++i) {
      lines.push_back(std::string(order.name) + " line " + std::to_string(i) + "\n");
      EXPECT_EQ(Print(lines.back()), OPOS_SUCCESS)
          << "buffered whatever the paper: " << ErrorString();
    }
    // The cut ends the page, so the printer writes it as soon as it has read it.
    EXPECT_EQ(Method(dispid::kCutPaper, {VARIANT::Long(100)}), OPOS_SUCCESS) << ErrorString();
    EXPECT_EQ(transaction(PTR_TP_NORMAL), OPOS_E_EXTENDED);
    EXPECT_EQ(Get(dispid::kResultCodeExtended), OPOS_EPTR_REC_EMPTY);
    EXPECT_NE(ErrorString().find("paper out"), std::string::npos) << ErrorString();
    // The application retries the end while the paper is still out: refused again, still kept.
    EXPECT_EQ(transaction(PTR_TP_NORMAL), OPOS_E_EXTENDED);
    EXPECT_EQ(printer.Command("paper ok"), "ok ready");
    EXPECT_EQ(transaction(PTR_TP_NORMAL), OPOS_SUCCESS) << ErrorString();
    // Ended, the transaction is gone: a further end prints nothing.
    EXPECT_EQ(transaction(PTR_TP_NORMAL), OPOS_SUCCESS);
  }
  EXPECT_EQ(Method(dispid::kClose, {}), OPOS_SUCCESS);
  // Stopped, the printer finishes with what it has read: it is given the time to read the last page.
  for (int i = 0; i < 200 && Occurrences(printer.PrintedBytes(), lines.back()) == 0; ++i)
    ::usleep(20000);
  printer.Stop();
  const std::string printed = printer.PrintedBytes();
  for (const std::string& line : lines) EXPECT_EQ(Occurrences(printed, line), 1) << line;
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_LT(printed.find(lines[i - 1]), printed.find(lines[i]));
  EXPECT_EQ(Occurrences(printed, "refused before"), 0);
}

// Every sample of `nerolf print` on a printer out of paper fails: exit status 1 and the reason, and
// nothing of the sample reaches the paper.
TEST_F(PrinterCondition, EverySampleOfNerolfPrintFailsOnAPrinterOutOfPaper) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", pages_);
  ASSERT_TRUE(printer.started());
  TestDevice device;
  device.port = "IP_127.0.0.1";
  device.dwords = {{"Timeout", 2000}, {"StatusPollMs", 60000}};
  AddDevice(device);
  const std::string file = prefix_.dir() + "/sent.bin";
  tillkit::testing::WriteFile(file, "a file sent through DirectIO\n");
  for (const std::string& sample :
       std::vector<std::string>{"sample", "merchant", "customer", "receipt", "atm", "account",
                                "logo", "barcode", "'file=" + file + "'"}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(printer.Command("paper out"), "ok paper out");
    const std::string command =
        "'" + tillkit::testing::DistDir() + "/nerolf' print P1 " + sample + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      said.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << said;
    EXPECT_NE(said.find("paper out"), std::string::npos) << said;
    // The printer holds the set-up it was sent while the paper is out, and a connection with it:
    // the paper back lets that job end.
    EXPECT_EQ(printer.Command("paper ok"), "ok ready");
  }
  printer.Stop();
  const std::string printed = printer.PrintedBytes();
  for (const char* text : {"Merchant", "MERCHANT", "DirectIO"})
    EXPECT_EQ(Occurrences(printed, text), 0) << text;
}

}  // namespace
}  // namespace opos
