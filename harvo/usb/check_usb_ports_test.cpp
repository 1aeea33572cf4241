// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/check_usb_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "harvo/usb/port_banner.h"
#include "harvo/usb/usb_port_discovery.h"
#include "harvo/usb/usb_test_machine.h"
#include "platform/ansi_text.h"
#include "platform/dialog/console_host.h"
#include "platform/threads.h"

namespace {

using harvo::testing::UsbTestMachine;

// Tests the USB port check by its effects: the message box text, the bytes each printer receives
// and the traces. The fixture catches the box text in shown_ and reads the printers' FIFOs through
// Printers. A test adds printers, calls Listen for the nodes it will read, then Check, then
// Received. Bytes written to a FIFO that nobody holds open for long are lost, so Listen must come
// first. The first test spells the banners out, which lets the others compare against BannerBytes.
const std::string kEnglishBannerPort1 =
    "*************************\r\n"
    "*                       *\r\n"
    "* The current printer's *\r\n"
    "*  USBPrinter port is   *\r\n"
    "*        USB001         *\r\n"
    "*                       *\r\n"
    "********************\r\n";
// The hex escape ends at V, which is no hex digit, so this appends three bytes: 0x1D, V and 0x01.
const std::string kTail = std::string(20, '\n') + "\x1dV\x01";

TEST(PortBanner, EnglishAndChineseBanners) {
  EXPECT_EQ(BannerBytes(0x0409, 1), kEnglishBannerPort1 + kTail);
  const std::string chinese = BannerBytes(0x0804, 10);
  // 您使用的当前打印 / 机USB打印端口是, seven lines of 20 GBK bytes.
  EXPECT_EQ(chinese,
            "********************\r\n"
            "*                  *\r\n"
            "* \xC4\xFA\xCA\xB9\xD3\xC3\xB5\xC4\xB5\xB1\xC7\xB0\xB4\xF2\xD3\xA1 *\r\n"
            "* \xBB\xFAUSB\xB4\xF2\xD3\xA1\xB6\xCB\xBF\xDA\xCA\xC7  *\r\n"
            "*      USB010      *\r\n"
            "*                  *\r\n"
            "********************\r\n" +
                kTail);
  // The tail is taken off first: its 20 line feeds would read as empty lines and fail the width
  // check.
  std::istringstream lines(chinese.substr(0, chinese.size() - kTail.size()));
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.size(), 21u) << line;  // with its \r
}

// Reads what each attached printer (FIFO) received during a check.
class Printers {
 public:
  void Listen(const std::string& node) {
    // Non-blocking, so the open returns before a writer exists and a later read returns at once
    // when the FIFO is empty.
    fds_[node] = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~Printers() {
    for (auto& [node, fd] : fds_) ::close(fd);
  }
  // Drains the FIFO, so a second call returns only newer bytes. The node must have gone through
  // Listen; an unknown one would be looked up as descriptor 0.
  std::string Received(const std::string& node) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds_[node], buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  std::map<std::string, int> fds_;
};

class CheckUsbPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both globals outlive a test, so each test starts again with the linked check on and the
    // English texts.
    SkipLinkedCheck = false;
    ReportLanguage = 0x0409;
    dlg::SetHost(&host_);
  }
  void TearDown() override { dlg::SetHost(nullptr); }
  // Runs the check and waits for its banner workers; the message box text (UTF-8).
  bool Check() {
    const bool listed = CheckUsbPorts(&GUID_DEVINTERFACE_USBPRINT);
    // The workers are never joined; without this wait Received could look before a banner has
    // arrived.
    EXPECT_TRUE(tillkit::WaitForLayerThreads(10000));
    return listed;
  }
  UsbTestMachine machine_;
  std::ostringstream shown_;
  dlg::ConsoleHost host_{shown_};
  Printers printers_;
};

TEST_F(CheckUsbPortsTest, EachPrinterGetsItsOwnBannerAndIsListed) {
  machine_.GivePortNumbers({{"A", 1}, {"B", 2}});
  // B is added first and has the lower lp number, yet A's USB001 leads the report, since
  // enumeration follows the bus position. DeviceNode takes the lp number, so node 1 is printer A.
  machine_.usb().Add({.port = "1-2", .serial = "B", .lp = 0});
  machine_.usb().Add({.port = "1-1", .serial = "A", .lp = 1});
  printers_.Listen(machine_.usb().DeviceNode(0));
  printers_.Listen(machine_.usb().DeviceNode(1));
  EXPECT_TRUE(Check());
  EXPECT_EQ(shown_.str(), "Your USB printer's Port is :\n\tUSB001 ;\n\tUSB002 ;\n");
  EXPECT_EQ(printers_.Received(machine_.usb().DeviceNode(1)), kEnglishBannerPort1 + kTail);
  EXPECT_EQ(printers_.Received(machine_.usb().DeviceNode(0)), BannerBytes(0x0409, 2));
  EXPECT_NE(machine_.Traces().find("print scuessful !"), std::string::npos);
}

TEST_F(CheckUsbPortsTest, PortTenInTheReportAndOnTheBanner) {
  machine_.GivePortNumbers({{"TEN", 10}});
  machine_.usb().Add({.port = "1-1", .serial = "TEN", .lp = 0});
  printers_.Listen(machine_.usb().DeviceNode(0));
  ReportLanguage = 0x0804;
  EXPECT_TRUE(Check());
  EXPECT_EQ(shown_.str(), "当前USB打印机的打印端口是：\n\tUSB010 ;\n");
  EXPECT_EQ(printers_.Received(machine_.usb().DeviceNode(0)), BannerBytes(0x0804, 10));
}

TEST_F(CheckUsbPortsTest, NothingListedNothingSent) {
  machine_.GivePortNumbers({{"OFF", 1}});
  // 04b8 is not among the known vendors, so this printer is skipped before its registry values are
  // read.
  machine_.usb().Add({.port = "1-1", .vendor = "04b8", .serial = "EPS", .lp = 0});
  machine_.usb().Add(
      {.port = "1-2", .serial = "OFF", .lp = 1, .device_node = false});  // not linked
  printers_.Listen(machine_.usb().DeviceNode(0));
  EXPECT_FALSE(Check());
  EXPECT_EQ(shown_.str(), "Have not found a USB printer device !\n");
  EXPECT_EQ(printers_.Received(machine_.usb().DeviceNode(0)), "");
  EXPECT_NE(machine_.Traces().find("print is off-line"), std::string::npos);
  ReportLanguage = 0x0804;
  shown_.str("");
  EXPECT_FALSE(Check());
  EXPECT_EQ(shown_.str(), "USB打印机没有接入设备\n");
}

TEST_F(CheckUsbPortsTest, APrinterHeldElsewhereIsListedButGetsNothing) {
  machine_.GivePortNumbers({{"BUSY", 1}, {"FREE", 2}});
  machine_.usb().Add({.port = "1-1", .serial = "BUSY", .lp = 0});
  machine_.usb().Add({.port = "1-2", .serial = "FREE", .lp = 1});
  printers_.Listen(machine_.usb().DeviceNode(0));
  printers_.Listen(machine_.usb().DeviceNode(1));
  // A non-blocking open for writing fails while a FIFO has no reader, so this works only after
  // Listen.
  const int other_program = ::open(machine_.usb().DeviceNode(0).c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_EQ(::flock(other_program, LOCK_EX), 0);
  EXPECT_TRUE(Check());
  ::close(other_program);
  EXPECT_EQ(shown_.str(), "Your USB printer's Port is :\n\tUSB001 ;\n\tUSB002 ;\n");
  EXPECT_EQ(printers_.Received(machine_.usb().DeviceNode(0)), "");
  EXPECT_EQ(printers_.Received(machine_.usb().DeviceNode(1)), BannerBytes(0x0409, 2));
  EXPECT_NE(machine_.Traces().find("open usb device failed !"), std::string::npos);
}

}  // namespace
