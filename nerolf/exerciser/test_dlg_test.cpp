// SPDX-License-Identifier: Apache-2.0
// FeedAndCut, PaddedLine and Close of the test dialog, run in this process on a FIFO printer: the
// bytes it receives and the calls in the trace.
#include "nerolf/exerciser/test_dlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "nerolf/config_ui/nerolf_app.h"
#include "nerolf/config_ui/resource.h"
#include "nerolf/config_ui/selected_item.h"
#include "opos/testing/device_store.h"
#include "platform/testing/temp_prefix.h"

namespace {

using opos::testing::AddDevice;
using opos::testing::FifoPrinter;
using opos::testing::LinkPort;
using opos::testing::TestDevice;
using tillkit::testing::ReadFile;

// A host whose "user" is a function of the open test dialog; then the window is closed.
class Driver : public dlg::Host {
 public:
  explicit Driver(std::function<void(::Test&)> user) : user_(std::move(user)) {}
  void RunModal(CDialog& dialog) override {
    // The cast is unchecked: this host may only run the test dialog.
    user_(static_cast<::Test&>(dialog));
    dlg::UserClose(dialog);
  }
  int MessageBox(CWnd*, const std::string& text, const std::string&, UINT) override {
    // Recorded and answered at once, so a failed start shows up in the messages instead of waiting
    // for a user.
    messages.push_back(text);
    return IDOK;
  }
  std::optional<std::string> OpenFile(CWnd*, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> messages;

 private:
  std::function<void(::Test&)> user_;
};

class TestDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TILLKIT_WOW64", "0", 1);
    ::setenv("TILLKIT_OPOS_TRACE", trace_.c_str(), 1);
    LoadNerolfResources();
    LinkPort("lpt1", printer_.path());
  }
  void TearDown() override {
    ::unsetenv("TILLKIT_WOW64");
    ::unsetenv("TILLKIT_OPOS_TRACE");
    // The host is a local of Run, so the pointer to it must not be left for the next test.
    dlg::SetHost(nullptr);
  }
  // Opens the test dialog on the entry, lets `user` act, closes it; the host's messages.
  std::vector<std::string> Run(const TestDevice& device, const std::function<void(::Test&)>& user) {
    AddDevice(device);
    // OnInitDialog opens the device by this name, so it has to be set before DoModal.
    g_strSelectedItem = device.ldn;
    Driver driver(user);
    dlg::SetHost(&driver);
    ::Test test;
    test.DoModal();
    return driver.messages;
  }

  // Declared first because the FIFO and trace paths below are built from its folder; members are
  // initialized in this order and destroyed in reverse.
  tillkit::testing::TempPrefix prefix_;
  FifoPrinter printer_{prefix_.dir() + "/printer.fifo"};
  std::string trace_ = prefix_.dir() + "/trace.txt";
};

// What the printer receives from the start of the dialog, before any sample output; each expected
// byte string begins with it.
const std::string kInit("\x1b@\x1b\x33\x1e", 5);

TEST_F(TestDialog, FeedAndCutFollowsTheCutModeOfTheMoment) {
  const auto messages = Run(TestDevice{}, [](::Test& test) {
    test.FeedAndCut();  // Part Cut, as the dialog starts
    dlg::UserClick(test, IDC_RADIO_FULL_CUT);
    test.FeedAndCut();
    dlg::UserClick(test, IDC_RADIO_NO_CUT);
    test.FeedAndCut();
  });
  EXPECT_TRUE(messages.empty());
  // Three feeds of 4 lines: the first is followed by the part cut (V, 1), the second by the full
  // cut (V, 0), the third by nothing. The literals break after \x1b because the d would otherwise
  // be read as another hex digit, and the zero byte is added as a string because it would end a
  // literal.
  const std::string expected = kInit +
                               "\x1b"
                               "d\x04\x1dV\x01"
                               "\x1b"
                               "d\x04\x1dV" +
                               std::string(1, '\0') +
                               "\x1b"
                               "d\x04";
  EXPECT_EQ(printer_.Received(expected.size()), expected);
  const std::string trace = ReadFile(trace_);
  // Also fixes the order: the feed goes out before the cutter is asked for and used.
  EXPECT_NE(trace.find("PrintNormal(2,\"\\x1b|4lF\") = 0\nCapRecPapercut -> 1\nCutPaper(50) = 0\n"),
            std::string::npos);
  EXPECT_NE(trace.find("CutPaper(100) = 0\n"), std::string::npos);
  const std::string last = "Close() = 0\n";
  EXPECT_EQ(trace.substr(trace.size() - last.size()), last) << "closed when the window went";
}

TEST_F(TestDialog, WithoutACutterThePaperIsOnlyFed) {
  TestDevice device;
  // Seven lines to the paper instead of four shows that the feed follows the device's own setting.
  device.dwords = {{"Cutter", 0}, {"LinesToPaper", 7}};
  Run(device, [](::Test& test) { test.FeedAndCut(); });
  const std::string expected = kInit +
                               "\x1b"
                               "d\x07";
  EXPECT_EQ(printer_.Received(expected.size()), expected);
  // The bytes alone would not reveal a cut that was requested but refused; the trace would.
  EXPECT_EQ(ReadFile(trace_).find("CutPaper"), std::string::npos);
}

TEST_F(TestDialog, PaddedLineFillsTheLineWithBlanks) {
  TestDevice device;
  device.dwords = {{"LineChars", 20}};
  // The checks run inside the open dialog because PaddedLine asks the device for its line width.
  Run(device, [](::Test& test) {
    // 20 - 6 - 3 = 11 blanks.
    EXPECT_EQ(test.PaddedLine("Tax", "$12.33"), "Tax" + std::string(11, ' ') + "$12.33");
    // 14 + 7 = 21 characters, one more than the line holds: the texts are joined and nothing is
    // cut off.
    EXPECT_EQ(test.PaddedLine("Subtotal items", "$205.63"), "Subtotal items$205.63")
        << "no room: no blanks";
    EXPECT_EQ(test.PaddedLine("program-controlled exchanger", "$128.23"),
              "program-controlled exchanger$128.23");
    // With two empty texts the whole line is blanks.
    EXPECT_EQ(test.PaddedLine("", ""), std::string(20, ' '));
  });
}

}  // namespace
