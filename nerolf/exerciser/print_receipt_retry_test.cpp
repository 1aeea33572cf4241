// SPDX-License-Identifier: Apache-2.0
// Print Receipt's retry question against the virtual printer with a real paper out, through the
// script host: the program runs as it does under `nerolf --script`, and the user, seeing the
// question (asked when the receipt's transaction cannot end), puts the paper in (on the printer's
// control port) before answering Retry. The receipt then prints whole and once; a second sample
// loses nothing and doubles nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "nerolf/config_ui/nerolf_app.h"
#include "nerolf/exerciser/sample_messages.h"
#include "opos/testing/device_store.h"
#include "opos/testing/vprinter_process.h"
#include "platform/dialog/script_host.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using opos::testing::Occurrences;
using opos::testing::VprinterProcess;

// The script host, with a user who refills the printer while the retry question is on the screen.
class RefillingUser : public dlg::ScriptHost {
 public:
  RefillingUser(std::istream& script, std::ostream& out, VprinterProcess& printer)
      : ScriptHost(script, out, "script"), printer_(printer) {}
  int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                 UINT type) override {
    if (text == kOutputFailedQuestion) refills += printer_.Command("paper ok") == "ok ready";
    return ScriptHost::MessageBox(owner, text, caption, type);
  }
  int refills = 0;

 private:
  VprinterProcess& printer_;
};

class PrintReceiptRetry : public ::testing::Test {
 protected:
  tillkit::testing::TempPrefix prefix_;
  std::string trace_ = prefix_.dir() + "/trace.txt";
  opos::testing::ControlTestEnvironment environment_{trace_};
};

TEST_F(PrintReceiptRetry, RetryAfterThePaperIsBackPrintsTheReceiptOnce) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", prefix_.dir() + "/pages");
  ASSERT_TRUE(printer.started());
  opos::testing::TestDevice device;
  device.port = "IP_127.0.0.1";
  device.dwords = {{"Timeout", 2000}};
  opos::testing::AddDevice(device);
  ASSERT_EQ(printer.Command("paper out"), "ok paper out");

  // OposTest on P1, Print Receipt (answered Retry), then the ATM receipt, and the windows close.
  std::istringstream script("tree P1\nclick 1013\nanswer retry\nclick 1017\nclick 1018\nclose\n");
  std::ostringstream transcript;
  RefillingUser user(script, transcript, printer);
  LoadNerolfResources();
  CNerolfApp app;
  app.m_pszAppName = "nerolf";
  dlg::SetHost(&user);
  dlg::SetRealClock(nullptr);
  dlg::SetNow(0);
  app.InitInstance();
  app.ExitInstance();
  user.Finish();
  dlg::SetHost(nullptr);

  EXPECT_EQ(user.refills, 1);
  EXPECT_EQ(
      transcript.str(),
      "open 102 \"Dravik OPOS V2.2F\"\n"
      "open 130 \"Opos Test\"\n"
      "msgbox \"OPOS SAMPLE\" question abortretryignore \"Fails to output to a printer.\\n\\nRetry?\"\n"
      "answer retry\n"
      "end 130 2\n"
      "end 102 2\n");
  printer.Stop();
  bool pngs = false;
  const std::string printed = printer.PrintedBytes(&pngs);
  EXPECT_TRUE(pngs);
  for (const char* once : {"Receipt\n", "Dairy(020217)", "Frozen(020219)",
                           "Change                                  $8.20\n", "123456789012",
                           "HAVE A NICE DAY", "CURRENT BALANCE"}) {
    EXPECT_EQ(Occurrences(printed, once), 1) << once;
  }
  const std::string trace = tillkit::testing::ReadFile(trace_);
  // The receipt's calls are buffered in its transaction; its end meets the paper out and keeps it.
  EXPECT_NE(trace.find("PrintBarCode(2,\"123456789012\",101,500,3603,-2,-13) = 0\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("TransactionPrint(2,12) = 114  # 127.0.0.1:"), std::string::npos) << trace;
  EXPECT_NE(trace.find("StatusUpdateEvent(26)  # paper ok"), std::string::npos) << trace;
}

// `nerolf print` says why on the line after the dialog's text, in the words of the trace.
TEST_F(PrintReceiptRetry, NerolfPrintSaysWhy) {
  VprinterProcess printer(tillkit::testing::DistDir() + "/vprinter", prefix_.dir() + "/pages");
  ASSERT_TRUE(printer.started());
  const std::string port = ::getenv("TILLKIT_NETPORT");
  opos::testing::TestDevice device;
  device.port = "IP_127.0.0.1";
  device.dwords = {{"Timeout", 500}};
  opos::testing::AddDevice(device);
  const std::string out = prefix_.dir() + "/out.txt";
  auto nerolf_print = [&](const std::string& sample, int* code) {
    const std::string command = "cd '" + tillkit::testing::DistDir() + "' && ./nerolf print P1 " +
                                sample + " >'" + out + "' 2>&1";
    *code = std::system(command.c_str()) >> 8;
    return tillkit::testing::ReadFile(out);
  };
  int code = -1;
  printer.Command("paper out");
  EXPECT_EQ(nerolf_print("receipt", &code),
            "Fails to output to a printer.\n\nRetry?\n127.0.0.1:" + port + ": paper out\n");
  EXPECT_EQ(code, 1);
  printer.Command("paper ok");
  printer.Command("cover open");
  const std::string barcode = nerolf_print("barcode", &code);
  EXPECT_EQ(barcode.rfind("Can not print barcode UPC-A.\n127.0.0.1:" + port + ": cover open\n", 0),
            0u)
      << barcode;
  printer.Stop();
  ::setenv("TILLKIT_NETPORT", "1", 1);  // nobody listens there
  EXPECT_EQ(nerolf_print("sample", &code),
            "Now the device is disabled to use.\n127.0.0.1:1: Connection refused\n");
  EXPECT_EQ(code, 1);
}

}  // namespace
