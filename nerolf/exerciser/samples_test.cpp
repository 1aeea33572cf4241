// SPDX-License-Identifier: Apache-2.0
// The nine samples of the test dialog, run in this process on a FIFO printer with the local time
// fixed: each sample's calls in the trace, and what goes wrong on the way (a narrow printer, a
// refused barcode answered with Retry, Abort or Ignore, a transaction that cannot begin, a device
// that never becomes idle, files of every size and files that cannot be read).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>

#include "nerolf/config_ui/nerolf_app.h"
#include "nerolf/config_ui/resource.h"
#include "nerolf/config_ui/selected_item.h"
#include "nerolf/exerciser/sample_text.h"
#include "nerolf/exerciser/test_dlg.h"
#include "opos/testing/device_store.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using opos::testing::AddDevice;
using opos::testing::FifoPrinter;
using opos::testing::LinkPort;
using opos::testing::TestDevice;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

// A host whose "user" is a function of the open test dialog. Message boxes are recorded and take the
// queued answers (then their default); the file box answers with `file`.
class Driver : public dlg::Host {
 public:
  explicit Driver(std::function<void(::Test&)> user) : user_(std::move(user)) {}
  void RunModal(CDialog& dialog) override {
    user_(static_cast<::Test&>(dialog));
    dlg::UserClose(dialog);
  }
  int MessageBox(CWnd*, const std::string& text, const std::string& caption, UINT type) override {
    messages.push_back(caption == "OPOS SAMPLE" ? "[" + caption + "] " + text : text);
    if (answers.empty()) return (type & MB_TYPEMASK) == MB_ABORTRETRYIGNORE ? IDABORT : IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> OpenFile(CWnd*, const std::string& filter,
                                      const std::string& title) override {
    filters.push_back(filter);
    titles.push_back(title);
    return file;
  }
  std::vector<std::string> messages, filters, titles;
  std::deque<int> answers;
  std::optional<std::string> file;

 private:
  std::function<void(::Test&)> user_;
};

class Samples : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TILLKIT_WOW64", "0", 1);
    ::setenv("TILLKIT_OPOS_TRACE", trace_.c_str(), 1);
    ::setenv("TILLKIT_CLOCK", "2024-12-24 15:07:09", 1);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(tillkit::testing::DistDir());  // where Bmp/Lion.bmp lies
    LoadNerolfResources();
    LinkPort("lpt1", printer_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    for (const char* name : {"TILLKIT_WOW64", "TILLKIT_OPOS_TRACE", "TILLKIT_CLOCK"})
      ::unsetenv(name);
    dlg::SetHost(nullptr);
  }
  // Opens the dialog on the device, lets `user` act on it, closes it. The trace of what the user
  // caused, without the dialog's start and the Close at its end.
  std::string Run(const TestDevice& device, Driver& driver,
                  const std::function<void(::Test&)>& user) {
    AddDevice(device);
    g_strSelectedItem = device.ldn;
    std::size_t started = 0;
    Driver* d = &driver;
    Driver wrapped([&](::Test& test) {
      started = ReadFile(trace_).size();
      user(test);
    });
    wrapped.answers = d->answers;
    wrapped.file = d->file;
    dlg::SetHost(&wrapped);
    {
      ::Test test;
      test.DoModal();
    }
    d->messages = wrapped.messages;
    d->filters = wrapped.filters;
    d->titles = wrapped.titles;
    const std::string trace = ReadFile(trace_);
    const std::string close = "Close() = 0\n";
    EXPECT_EQ(trace.substr(trace.size() - close.size()), close);
    return trace.substr(started, trace.size() - close.size() - started);
  }
  // One press of a sample button.
  std::string Press(int button, Driver& driver, const TestDevice& device = TestDevice{}) {
    return Run(device, driver, [button](::Test& test) { dlg::UserClick(test, button); });
  }

  tillkit::testing::TempPrefix prefix_;
  FifoPrinter printer_{prefix_.dir() + "/printer.fifo"};
  std::string trace_ = prefix_.dir() + "/trace.txt";
  std::filesystem::path old_dir_;
};

// Amounts come out whole however long the format makes them, and longer than any buffer kept for
// the usual short ones.
TEST(SampleText, AmountsComeOutWhole) {
  const struct {
    const char* format;
    double value;
    std::string text;
  } cases[] = {
      {"$%.2f", 12.5, "$12.50"},
      {"%8.2f", 1.0, "    1.00"},
      {"%100.2f", 3.25, std::string(96, ' ') + "3.25"},
      {"%-70.1f|", 2.0, "2.0" + std::string(67, ' ') + "|"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAmount(c.format, c.value), c.text) << c.format;
}

std::string Golden(const std::string& name) {
  return ReadFile(tillkit::testing::SourceDir() + "/nerolf/exerciser/testdata/" + name + ".trace");
}

// Every call of every sample, against the calls its document is made of (testdata/*.trace), with
// the messages it shows.
TEST_F(Samples, EachSampleMakesItsCallsInOrder) {
  const struct {
    int button;
    const char* golden;
    std::vector<std::string> messages;
  } cases[] = {
      {IDC_BTN_SAMPLE_PRINT, "sample", {}},
      {IDC_BTN_MERCHANT, "merchant", {}},
      {IDC_BTN_CUSTOMER, "customer", {}},
      {IDC_BTN_PRINT_RECEIPT, "receipt", {}},
      {IDC_BTN_ATM_RECEIPT, "atm", {}},
      {IDC_BTN_ACCOUNT_SUMMARY, "account", {}},
      {IDC_BTN_LOGO, "logo", {}},
      // The data of UPC-E (no UPC-E form) and ITF (an odd number of digits) are refused.
      {IDC_BTN_BARCODE, "barcode", {"Can not print barcode UPC-E.", "Can not print barcode ITF."}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(trace_);
    Driver driver(nullptr);
    EXPECT_EQ(Press(c.button, driver), Golden(c.golden)) << c.golden;
    EXPECT_EQ(driver.messages, c.messages) << c.golden;
  }
}

// The columns follow RecLineChars; the statement's do not.
TEST_F(Samples, ANarrowPrinterGetsLinesWithoutBlanks) {
  TestDevice device;
  device.dwords = {{"LineChars", 30}};
  Driver merchant(nullptr);
  const std::string trace = Press(IDC_BTN_MERCHANT, merchant, device);
  EXPECT_NE(trace.find("PrintNormal(2,\"program-controlled exchanger$128.23\\n\") = 0"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("PrintNormal(2,\"semi-conductor" + std::string(11, ' ') + "$6.98\\n\")"),
            std::string::npos);
  // The escape sequences take no room: "Total" and its amount fill the 30 characters.
  EXPECT_NE(trace.find("\\x1b|bC\\x1b|uCTotal" + std::string(18, ' ') + "$217.96\\n"),
            std::string::npos);
  Driver atm(nullptr);
  EXPECT_NE(Press(IDC_BTN_ATM_RECEIPT, atm, device).find("\"CURRENT BALANCE        $100000\\n\""),
            std::string::npos);
  Driver account(nullptr);
  EXPECT_NE(Press(IDC_BTN_ACCOUNT_SUMMARY, account, device)
                .find("\"CARD NUMBER:        12345678901234567890\\n\""),
            std::string::npos);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A page too short for the receipt's rows: the turned barcode is refused and the question asked.
TEST_F(Samples, PrintReceiptAsksWhatToDoWhenTheBarcodeFails) {
  TestDevice device;
  device.dwords = {{"PageLengthDots", 150}};
  const std::string question = "[OPOS SAMPLE] Fails to output to a printer.\n\nRetry?";
  const std::string body_start = "PrintNormal(2,\"\\x1b|4C\\x1b|bCReceipt\\n\")";
  const struct {
    std::deque<int> answers;
    int bodies, questions, clears;
    bool fed;
  } cases[] = {
      {{IDABORT}, 1, 1, 2, false},  // cleared, then cleared again instead of the feed
      {{IDRETRY, IDRETRY, IDIGNORE}, 3, 3, 2, true},  // each retry clears and prints the body again
      {{IDIGNORE}, 1, 1, 0, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(trace_);
    Driver driver(nullptr);
    driver.answers = c.answers;
    const std::string trace = Press(IDC_BTN_PRINT_RECEIPT, driver, device);
    EXPECT_EQ(driver.messages, std::vector<std::string>(c.questions, question));
    EXPECT_EQ(Count(trace, body_start), c.bodies) << trace;
    EXPECT_EQ(Count(trace, "ClearOutput()"), c.clears);
    EXPECT_EQ(Count(trace, "TransactionPrint(2,11)"), 1) << "a retry begins no new transaction";
    EXPECT_EQ(Count(trace, "RotatePrint(2,12546)"), 1) << "nor a new rotation";
    EXPECT_EQ(Count(trace, "|4lF"), c.fed ? 1 : 0);
    EXPECT_EQ(Count(trace, "CutPaper("), c.fed ? 1 : 0);
    const std::string end = "RotatePrint(2,1) = 0\n";
    ASSERT_NE(trace.find(end), std::string::npos);
    const std::string tail = "TransactionPrint(2,12) = 0\nAsyncMode := 0\n";
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail) << "ended in any case";
  }
}

// A transaction left open makes the start of Print Receipt's fail: AsyncMode stays on.
TEST_F(Samples, AFailedTransactionStartLeavesAsyncModeOn) {
  Driver driver(nullptr);
  const std::string trace = Run(TestDevice{}, driver, [](::Test& test) {
    test.m_OposPrinter.TransactionPrint(2, 11);
    dlg::UserClick(test, IDC_BTN_PRINT_RECEIPT);
  });
  EXPECT_EQ(driver.messages, std::vector<std::string>{"Can't use a POS Printer."});
  const std::string tail =
      "AsyncMode := 1\nTransactionPrint(2,11) = 106  # a transaction is open already\nResultCode -> 106\n";
  EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail) << trace;
}

// A device in its error state never becomes idle: the receipt waits on a window timer, the sample
// buttons disabled, and is dropped when the time is up.
TEST_F(Samples, PrintReceiptGivesUpWaitingForTheIdleState) {
  Driver driver(nullptr);
  const std::string trace = Run(TestDevice{}, driver, [&](::Test& test) {
    printer_.Close();  // the next write meets a broken pipe
    test.m_OposPrinter.SetAsyncMode(TRUE);
    LONG data = 0;
    BSTR text = u"x";
    test.m_OposPrinter.DirectIO(100, &data, &text);
    dlg::UserClick(test, IDC_BTN_PRINT_RECEIPT);
    EXPECT_TRUE(driver.messages.empty());
    EXPECT_FALSE(test.GetDlgItem(IDC_BTN_LOGO)->IsWindowEnabled())
        << "no sample while one is unfinished";
    dlg::UserClick(test, IDC_RADIO_NO_CUT);  // the window serves the user meanwhile
    dlg::AdvanceClock(dlg::Now() + kIdleWaitMs - kIdlePollMs);
    EXPECT_TRUE(driver.messages.empty()) << "still waiting";
    dlg::AdvanceClock(dlg::Now() + kIdlePollMs);
    EXPECT_TRUE(test.GetDlgItem(IDC_BTN_LOGO)->IsWindowEnabled());
  });
  ASSERT_EQ(driver.messages.size(), 1u);
  EXPECT_EQ(
      driver.messages[0],
      "The printer did not become ready within 10 seconds (State 4). The receipt was dropped.");
  EXPECT_NE(trace.find("State -> 4\nClearOutput() = "), std::string::npos) << trace;
  const std::string tail = "TransactionPrint(2,12) = 0\nAsyncMode := 0\n";
  EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail) << trace;
}

// The file goes to the printer exactly, in blocks of 4,096 bytes; files that cannot be sent send
// nothing and say why.
TEST_F(Samples, FileTransferSendsEveryByteInBlocks) {
  auto pattern = [](std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
  };
  const std::string dir = prefix_.dir() + "/files";
  std::filesystem::create_directories(dir);
  const struct {
    std::string name;
    std::optional<std::string> content;  // nothing: name is a folder or missing
    std::vector<std::size_t> blocks;     // DirectIO calls, by length
    std::string message;
  } cases[] = {
      {"empty.bin", std::string(), {}, ""},
      {"one-block.bin", pattern(4096), {4096}, ""},
      {"partial.bin", pattern(5000), {4096, 904}, ""},
      // zero bytes and bytes from 0x80 in the last, partial block
      {"tail.txt", std::string("ab\0\x80\xff\0cd", 8), {8}, ""},
      {"largest.bin", pattern(65535), std::vector<std::size_t>(16, 4096), ""},  // the last of 4,095
      {"too-big.bin",
       pattern(65536),
       {},
       "has 65,536 bytes or more; files of up to 65,535 bytes can be sent. Nothing was sent."},
      {"missing.bin", std::nullopt, {}, "Can not open the file"},
      {"folder.bin", std::nullopt, {}, "Can not read the file"},
  };
  std::filesystem::create_directory(dir + "/folder.bin");
  const std::string kInit("\x1b@\x1b\x33\x1e",
                          5);  // each opening of the dialog sets the printer up
  std::string expected_bytes;
  for (const auto& c : cases) {
    std::filesystem::remove(trace_);
    if (c.content) WriteFile(dir + "/" + c.name, *c.content);
    Driver driver(nullptr);
    driver.file = dir + "/" + c.name;
    const std::string trace = Press(IDC_BTN_DIRECTIO, driver);
    EXPECT_EQ(driver.filters,
              std::vector<std::string>{"Bin Files(*.bin)|*.bin|TXT Files(*.txt)|*.txt||"});
    EXPECT_EQ(driver.titles, std::vector<std::string>{"File send"});
    if (c.message.empty()) {
      EXPECT_TRUE(driver.messages.empty()) << c.name;
    } else {
      ASSERT_EQ(driver.messages.size(), 1u) << c.name;
      EXPECT_NE(driver.messages[0].find(c.message), std::string::npos) << driver.messages[0];
      EXPECT_NE(driver.messages[0].find(dir + "/" + c.name), std::string::npos) << "names the file";
    }
    EXPECT_EQ(Count(trace, "DirectIO(100,0,"), static_cast<int>(c.blocks.size())) << c.name;
    EXPECT_EQ(
        Count(trace, "PrintNormal") + Count(trace, "CutPaper") + Count(trace, "TransactionPrint"),
        0);
    expected_bytes += kInit + (c.blocks.empty() ? std::string() : *c.content);
  }
  const std::string received = printer_.Received(expected_bytes.size());
  ASSERT_EQ(received.size(), expected_bytes.size());
  EXPECT_TRUE(received == expected_bytes)
      << "every byte, in order, nothing else; first difference at "
      << std::mismatch(received.begin(), received.end(), expected_bytes.begin()).first -
             received.begin();
}

TEST_F(Samples, CancellingTheFileBoxSendsNothing) {
  Driver driver(nullptr);
  EXPECT_EQ(Press(IDC_BTN_DIRECTIO, driver), "");
  EXPECT_TRUE(driver.messages.empty());
}

}  // namespace
