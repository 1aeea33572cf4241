// SPDX-License-Identifier: Apache-2.0
// The service object of "Omtrex.posprinter.1" on real transports: a FIFO printer, a loopback TCP
// printer, a pseudo-terminal and plain files, with its entry in the store of a temporary prefix.
#include "opos/service/escpos_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "opos/service/cash_drawer_service.h"
#include "opos/service/claim_lock.h"
#include "opos/service/lock_file.h"
#include "opos/testing/device_store.h"
#include "platform/testing/temp_prefix.h"

namespace opos {
namespace {

using opos::testing::AddDevice;
using opos::testing::FifoPrinter;
using opos::testing::LinkPort;
using opos::testing::TcpPrinter;
using opos::testing::TestDevice;

constexpr int ESC = 0x1B, GS = 0x1D;
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
const std::string kInit = B({ESC, '@', ESC, '3', 30});

// What a printer that answers was sent, without the status requests (DLE EOT n) the service sends
// before output and while idle, at moments of its own.
std::string WithoutStatusRequests(std::string bytes) {
  for (std::size_t at;
       (at = bytes.find("\x10\x04")) != std::string::npos && at + 2 < bytes.size();) {
    bytes.erase(at, 3);
  }
  return bytes;
}
// The printed bytes of a TCP printer once `expected` has arrived (or 2 s have passed).
std::string Printed(TcpPrinter& printer, const std::string& expected) {
  std::string printed;
  for (int i = 0; i < 200; ++i) {
    printed = WithoutStatusRequests(printer.Received(0, 0));
    if (printed.size() >= expected.size()) break;
    ::usleep(10000);
  }
  return printed;
}

// A 1-bit BMP of w x h, black where black(x, y).
template <typename Black>
std::string OneBitBmp(int w, int h, Black black) {
  const int stride = (w + 31) / 32 * 4;
  std::string out;
  // Each value in `bytes` bytes, little-endian, as every field of the format is.
  const auto fields = [&](int bytes, auto... values) {
    for (const std::uint32_t v : {static_cast<std::uint32_t>(values)...})
      for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
  };
  out += "BM";
  fields(4, 62 + stride * h, 0, 62);
  fields(4, 40, w, h);
  fields(2, 1, 1);
  fields(4, 0, stride * h, 0, 0, 2, 2);
  fields(4, 0, 0xFFFFFF);  // palette: 0 black, 1 white
  for (int y = h - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x)
      if (!black(x, y)) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    out += row;
  }
  return out;
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TILLKIT_DEVROOT", (prefix_.dir() + "/dev").c_str(), 1); }
  void TearDown() override { ::unsetenv("TILLKIT_DEVROOT"); }

  // An entry on LPT1, which is a file; returns the device key path.
  std::string OnFile(TestDevice device = {}) {
    tillkit::testing::WriteFile(paper_, "");
    LinkPort("lpt1", paper_);
    device.port = "LPT1";
    return AddDevice(device);
  }
  // Opens, claims and enables; every step must succeed.
  void Start(PosPrinterService& s, const std::string& key) {
    ASSERT_EQ(s.OpenService("P1", key), OPOS_SUCCESS) << s.LastError();
    ASSERT_EQ(s.ClaimDevice(0), OPOS_SUCCESS) << s.LastError();
    s.SetProperty(Property::DeviceEnabled, 1);
    ASSERT_EQ(s.ResultCode(), OPOS_SUCCESS) << s.LastError();
  }
  std::string Paper() { return tillkit::testing::ReadFile(paper_); }

  tillkit::testing::TempPrefix prefix_;
  std::string paper_ = prefix_.dir() + "/paper.bin";
  EscPosService service_;
};

TEST_F(Service, MethodsNeedTheDeviceOpenClaimedAndEnabled) {
  const std::string key = OnFile();
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "x"), OPOS_E_CLOSED);
  EXPECT_EQ(service_.ClaimDevice(0), OPOS_E_CLOSED);
  ASSERT_EQ(service_.OpenService("P1", key), OPOS_SUCCESS);
  EXPECT_EQ(service_.OpenService("P1", key), OPOS_E_ILLEGAL);
  EXPECT_EQ(service_.GetProperty(Property::State), OPOS_S_IDLE);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "x"), OPOS_E_NOTCLAIMED);
  service_.SetProperty(Property::DeviceEnabled, 1);
  EXPECT_EQ(service_.ResultCode(), OPOS_E_NOTCLAIMED);
  ASSERT_EQ(service_.ClaimDevice(0), OPOS_SUCCESS);
  EXPECT_EQ(service_.ClaimDevice(-2), OPOS_E_ILLEGAL);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "x"), OPOS_E_DISABLED);
  EXPECT_EQ(service_.CutPaper(100), OPOS_E_DISABLED);
  service_.SetProperty(Property::DeviceEnabled, 1);
  ASSERT_EQ(service_.ResultCode(), OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintNormal(PTR_S_JOURNAL, "x"), OPOS_E_ILLEGAL) << "only the receipt station";
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "ok\n"), OPOS_SUCCESS);
  EXPECT_EQ(Paper(), kInit + "ok\n");
  service_.SetProperty(Property::MapMode, 9);
  EXPECT_EQ(service_.ResultCode(), OPOS_E_ILLEGAL);
  EXPECT_EQ(service_.ReleaseDevice(), OPOS_SUCCESS);
  EXPECT_EQ(service_.GetProperty(Property::DeviceEnabled), 0) << "released devices are disabled";
  EXPECT_EQ(service_.CloseService(), OPOS_SUCCESS);
  EXPECT_EQ(service_.CloseService(), OPOS_E_CLOSED);
}

// A receipt as the samples print it, byte for byte on a FIFO printer.
TEST_F(Service, PrintsExactBytesOnAFifoPrinter) {
  FifoPrinter printer(prefix_.dir() + "/printer.fifo");
  LinkPort("com4", printer.path());
  TestDevice device;
  device.port = "COM4";
  device.dwords = {{"BaudRate", 4}, {"Parity", 0}};
  Start(service_, AddDevice(device));
  service_.SetProperty(Property::MapMode, PTR_MM_METRIC);
  ASSERT_EQ(service_.GetProperty(Property::RecLineWidth), 7207);
  tillkit::testing::WriteFile(prefix_.dir() + "/cwd/Bmp/Lion.bmp",
                              OneBitBmp(16, 2, [](int x, int) { return x < 8; }));
  ASSERT_EQ(::chdir((prefix_.dir() + "/cwd").c_str()), 0);
  ASSERT_EQ(service_.SetBitmap(1, PTR_S_RECEIPT, "bmp\\LION.BMP", 203, PTR_BM_CENTER), OPOS_SUCCESS)
      << service_.LastError();  // 2.03 mm are 16 dots: the picture as it is, centred
  ASSERT_EQ(::chdir("/"), 0);

  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|cA\x1b|2CQ-Line Printer\n"), OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|500uF"), OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|1B"), OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintBarCode(PTR_S_RECEIPT, "{A0123456789", PTR_BCS_Code128, 1000, 7207,
                                  PTR_BC_LEFT, PTR_BC_TEXT_BELOW),
            OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|4lF"), OPOS_SUCCESS);
  EXPECT_EQ(service_.CutPaper(50), OPOS_SUCCESS);
  EXPECT_EQ(service_.CloseService(), OPOS_SUCCESS);

  // Centred: 280 white dots, the 8 black ones, 8 white, in rows of 37 bytes.
  const std::string row = std::string(35, '\0') + B({0xFF, 0x00});
  const std::string picture = B({GS, 'v', '0', 0, 37, 0, 2, 0}) + row + row;
  const std::string expected =
      kInit + B({GS, '!', 0x10, ESC, 'a', 1}) + "Q-Line Printer\n" + B({GS, '!', 0}) +
      B({ESC, 'J', 40}) + B({ESC, 'a', 0}) + picture +
      B({GS, 'h', 80, GS, 'w', 3, GS, 'H', 2, GS, 'f', 0, GS, 'k', 73, 12}) + "{A0123456789" +
      B({ESC, 'd', 4, GS, 'V', 1});
  EXPECT_EQ(printer.Received(expected.size()), expected);
}

// On a loopback TCP printer: a transaction sends nothing until it ends, then all of it.
TEST_F(Service, TransactionHoldsOutputUntilItEnds) {
  TcpPrinter printer;
  TestDevice device;
  device.port = "IP_127.0.0.1";
  Start(service_, AddDevice(device));
  const std::string started = kInit;
  EXPECT_EQ(service_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL), OPOS_SUCCESS)
      << "ending none prints nothing";
  ASSERT_EQ(service_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION), OPOS_SUCCESS);
  EXPECT_EQ(service_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION), OPOS_E_ILLEGAL);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|bCone\n"), OPOS_SUCCESS);
  EXPECT_EQ(service_.CutPaper(100), OPOS_SUCCESS);
  ::usleep(200000);
  EXPECT_EQ(Printed(printer, started), started) << "nothing before the transaction ends";
  EXPECT_EQ(service_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL), OPOS_SUCCESS);
  std::string printed = started + B({ESC, 'E', 1}) + "one\n" + B({ESC, 'E', 0, GS, 'V', 0});
  EXPECT_EQ(Printed(printer, printed), printed);
  // ClearOutput drops what a transaction holds and sets the printer up afresh.
  ASSERT_EQ(service_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION), OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "dropped\n"), OPOS_SUCCESS);
  EXPECT_EQ(service_.ClearOutput(), OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "two\n"), OPOS_SUCCESS);
  EXPECT_EQ(service_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL), OPOS_SUCCESS);
  printed += kInit + "two\n";
  EXPECT_EQ(Printed(printer, printed), printed);
}

// Rotated printing on a FIFO printer, with a barcode in the turned page.
TEST_F(Service, RotatedPrintingFollowsTheModel) {
  FifoPrinter printer(prefix_.dir() + "/printer.fifo");
  LinkPort("lpt1", printer.path());
  Start(service_, AddDevice(TestDevice{}));
  EXPECT_EQ(service_.GetProperty(Property::CapRecLeft90), 1);
  ASSERT_EQ(service_.RotatePrint(PTR_S_RECEIPT, PTR_RP_LEFT90 | PTR_RP_BARCODE | PTR_RP_BITMAP),
            OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "Receipt\n"), OPOS_SUCCESS);
  EXPECT_EQ(service_.PrintBarCode(PTR_S_RECEIPT, "123456789012", PTR_BCS_UPCA, 40, 190, PTR_BC_LEFT,
                                  PTR_BC_TEXT_BELOW),
            OPOS_SUCCESS);
  EXPECT_EQ(printer.Received(kInit.size() + 1, 200), kInit)
      << "the page prints when the rotation ends";
  ASSERT_EQ(service_.RotatePrint(PTR_S_RECEIPT, PTR_RP_NORMAL), OPOS_SUCCESS);
  const std::string plain = B({ESC, 'E', 0, ESC, '-', 0, GS, '!', 0, GS, 'B', 0});
  // One page: 30 dots of text, then 40 of bars, 30 of their text and a line feed across; 190 dots
  // along (the barcode's width).
  const std::string expected =
      kInit +
      B({ESC, 'L', ESC, 'W', 0, 0, 0, 0, 130, 0, 190, 0, ESC, 'T', 1, ESC, '3', 30, ESC, 'M', 0}) +
      plain + "Receipt\n" + B({GS, 'h', 40, GS, 'w', 2, GS, 'H', 2, GS, 'f', 0, GS, 'k', 65, 12}) +
      "123456789012\n" + B({0x0C, ESC, 'a', 0}) + plain + B({ESC, 'M', 0});
  EXPECT_EQ(printer.Received(expected.size()), expected);

  EscPosService flat;
  TestDevice device{.ldn = "P2", .key = "Flat_0", .dwords = {{"Rotation", 0}, {"Cutter", 0}}};
  Start(flat, AddDevice(device));
  EXPECT_EQ(flat.GetProperty(Property::CapRecLeft90), 0);
  EXPECT_EQ(flat.GetProperty(Property::CapRecPapercut), 0);
  EXPECT_EQ(flat.RotatePrint(PTR_S_RECEIPT, PTR_RP_RIGHT90), OPOS_E_ILLEGAL);
  EXPECT_EQ(flat.CutPaper(100), OPOS_E_ILLEGAL);
}

TEST_F(Service, GeometryComesFromTheModelAndTheEntry) {
  const struct {
    std::map<std::string, DWORD> values;
    Long chars, width_dots, lines_to_paper, spacing;
    std::string init;
  } cases[] = {
      {{}, 48, 576, 4, 30, kInit},
      {{{"PaperWidthDots", 384}}, 32, 384, 4, 30, kInit},
      {{{"PaperWidthDots", 384}, {"LineChars", 42}, {"LinesToPaper", 6}, {"LineSpacingDots", 24}},
       42,
       384,
       6,
       24,
       B({ESC, '@', ESC, '3', 24, ESC, 'M', 1})},  // 42 characters fit 384 dots only in font B
  };
  int n = 0;
  for (const auto& c : cases) {
    EscPosService s;
    TestDevice device{
        .ldn = "G" + std::to_string(n), .key = "KT-31_" + std::to_string(n), .dwords = c.values};
    ++n;
    Start(s, OnFile(device));
    EXPECT_EQ(s.GetProperty(Property::RecLineChars), c.chars);
    EXPECT_EQ(s.GetProperty(Property::RecLineWidth), c.width_dots);
    EXPECT_EQ(s.GetProperty(Property::RecLinesToPaper), c.lines_to_paper);
    EXPECT_EQ(s.GetProperty(Property::RecLineSpacing), c.spacing);
    EXPECT_EQ(s.GetProperty(Property::RecLineHeight), c.init.size() > kInit.size() ? 17 : 24);
    EXPECT_EQ(Paper(), c.init);
  }
  // Values that make no printer stop the opening, saying why.
  for (auto bad : std::initializer_list<std::pair<std::string, DWORD>>{
           {"LinesToPaper", 999}, {"LineChars", 100}, {"Cutter", 2}}) {
    EscPosService s;
    TestDevice device{.ldn = "B", .key = "Bad_0", .dwords = {{bad.first, bad.second}}};
    EXPECT_EQ(s.OpenService("B", OnFile(device)), OPOS_E_ILLEGAL) << bad.first;
    EXPECT_FALSE(s.LastError().empty());
  }
}

TEST_F(Service, MapModeConvertsSizesAndFeeds) {
  Start(service_, OnFile());
  const struct {
    Long mode, width, height, spacing;
  } cases[] = {{PTR_MM_DOTS, 576, 24, 30},
               {PTR_MM_TWIPS, 4086, 170, 213},
               {PTR_MM_ENGLISH, 2837, 118, 148},
               {PTR_MM_METRIC, 7207, 300, 375}};
  for (const auto& c : cases) {
    service_.SetProperty(Property::MapMode, c.mode);
    EXPECT_EQ(service_.GetProperty(Property::RecLineWidth), c.width) << c.mode;
    EXPECT_EQ(service_.GetProperty(Property::RecLineHeight), c.height) << c.mode;
    EXPECT_EQ(service_.GetProperty(Property::RecLineSpacing), c.spacing) << c.mode;
  }
  // As the samples do it: the spacing set to the line height.
  service_.SetProperty(Property::RecLineSpacing, service_.GetProperty(Property::RecLineHeight));
  EXPECT_EQ(service_.GetProperty(Property::RecLineSpacing), 300);
  service_.SetProperty(Property::RecLineSpacing, 0);
  EXPECT_EQ(service_.ResultCode(), OPOS_E_ILLEGAL);
  EXPECT_EQ(Paper(), kInit + B({ESC, '3', 24}));
}

TEST_F(Service, SetBitmapSaysWhatIsWrongWithTheFile) {
  Start(service_, OnFile());
  const std::string dir = prefix_.dir() + "/pictures/";
  tillkit::testing::WriteFile(dir + "wide.bmp", OneBitBmp(600, 1, [](int, int) { return true; }));
  tillkit::testing::WriteFile(dir + "broken.bmp", "BM not really");
  tillkit::testing::WriteFile(dir + "ok.bmp", OneBitBmp(8, 8, [](int, int) { return true; }));
  // A 65 KB line of one pixel by 16384 becomes metres of paper at the paper's width; a picture of
  // 1 by 7 at that width is 4032 dots, just under the tallest picture printed.
  tillkit::testing::WriteFile(dir + "thread.bmp",
                              OneBitBmp(1, 16384, [](int, int) { return true; }));
  tillkit::testing::WriteFile(dir + "tall.bmp", OneBitBmp(8, 4097, [](int, int) { return true; }));
  tillkit::testing::WriteFile(dir + "strip.bmp", OneBitBmp(1, 7, [](int, int) { return true; }));
  const struct {
    Long number;
    std::string file;
    Long width, code, extended;
  } cases[] = {
      {1, dir + "missing.bmp", PTR_BM_ASIS, OPOS_E_NOEXIST, 0},
      {1, dir + "broken.bmp", PTR_BM_ASIS, OPOS_E_EXTENDED, OPOS_EPTR_BADFORMAT},
      {1, dir + "wide.bmp", PTR_BM_ASIS, OPOS_E_EXTENDED, OPOS_EPTR_TOOBIG},
      {1, dir + "ok.bmp", 577, OPOS_E_EXTENDED, OPOS_EPTR_TOOBIG},
      {1, dir + "thread.bmp", 576, OPOS_E_EXTENDED, OPOS_EPTR_TOOBIG},
      {1, dir + "tall.bmp", PTR_BM_ASIS, OPOS_E_EXTENDED, OPOS_EPTR_TOOBIG},
      {2, dir + "strip.bmp", 576, OPOS_SUCCESS, 0},
      {21, dir + "ok.bmp", PTR_BM_ASIS, OPOS_E_ILLEGAL, 0},
      {1, dir + "ok.bmp", 0, OPOS_E_ILLEGAL, 0},
      {20, dir + "ok.bmp", PTR_BM_ASIS, OPOS_SUCCESS, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_.SetBitmap(c.number, PTR_S_RECEIPT, c.file, c.width, PTR_BM_LEFT), c.code)
        << c.file;
    EXPECT_EQ(service_.GetProperty(Property::ResultCodeExtended), c.extended) << c.file;
  }
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|1B"), OPOS_E_ILLEGAL)
      << "bitmap 1 was never set";
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|20B"), OPOS_SUCCESS);
  EXPECT_EQ(Paper(), kInit + B({GS, 'v', '0', 0, 1, 0, 8, 0}) + std::string(8, '\xff'));
  EXPECT_EQ(service_.SetBitmap(20, PTR_S_RECEIPT, "", PTR_BM_ASIS, PTR_BM_LEFT), OPOS_SUCCESS)
      << "unsets it";
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "\x1b|20B"), OPOS_E_ILLEGAL);
}

TEST_F(Service, DirectIoSendsTheLowByteOfEachCharacter) {
  Start(service_, OnFile());
  Long data = 0;
  std::u16string text = {0x1C, 0x70, 0x01, 0x00, 0xFF80, 0x41};
  EXPECT_EQ(service_.DirectIO(kDirectIoRawBytes, data, text), OPOS_SUCCESS);
  EXPECT_EQ(service_.DirectIO(7, data, text), OPOS_E_ILLEGAL);
  EXPECT_EQ(Paper(), kInit + B({0x1C, 0x70, 0x01, 0x00, 0x80, 0x41}));
}

TEST_F(Service, AsyncOutputKeepsTheDeviceBusyUntilWritten) {
  FifoPrinter printer(prefix_.dir() + "/printer.fifo");
  LinkPort("lpt3", printer.path());
  TestDevice device;
  device.port = "LPT3";
  device.dwords = {{"Timeout", 3000}};
  Start(service_, AddDevice(device));
  printer.Pause(true);
  service_.SetProperty(Property::AsyncMode, 1);
  const std::string big(300000, 'a');
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, big + "\n"), OPOS_SUCCESS)
      << "returns before the pipe takes it";
  EXPECT_EQ(service_.GetProperty(Property::State), OPOS_S_BUSY);
  printer.Pause(false);
  Long state = OPOS_S_BUSY;
  for (int i = 0; i < 500 && state == OPOS_S_BUSY; ++i)
    state = service_.GetProperty(Property::State);
  EXPECT_EQ(state, OPOS_S_IDLE);
  EXPECT_EQ(printer.Received(kInit.size() + big.size() + 1).size(), kInit.size() + big.size() + 1);
}

TEST_F(Service, VanishedDevicesBecomeResultsAndComeBack) {
  FifoPrinter printer(prefix_.dir() + "/printer.fifo");
  LinkPort("lpt2", printer.path());
  TestDevice device;
  device.port = "LPT2";
  device.dwords = {{"Timeout", 300}};
  Start(service_, AddDevice(device));
  ASSERT_EQ(printer.Received(kInit.size()), kInit);
  printer.Close();
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "lost\n"), OPOS_E_OFFLINE);
  EXPECT_FALSE(service_.LastError().empty());
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "still gone\n"), OPOS_E_NOHARDWARE)
      << "no reader to open for";
  // Asynchronous output that fails leaves the error state until output is cleared.
  service_.SetProperty(Property::AsyncMode, 1);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "queued\n"), OPOS_SUCCESS);
  Long state = OPOS_S_BUSY;
  for (int i = 0; i < 500 && state == OPOS_S_BUSY; ++i)
    state = service_.GetProperty(Property::State);
  EXPECT_EQ(state, OPOS_S_ERROR);
  printer.Open();
  EXPECT_EQ(service_.ClearOutput(), OPOS_SUCCESS);
  EXPECT_EQ(service_.GetProperty(Property::State), OPOS_S_IDLE);
  service_.SetProperty(Property::AsyncMode, 0);
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "back\n"), OPOS_SUCCESS);
  EXPECT_EQ(printer.Received(kInit.size() * 2 + 5), kInit + kInit + "back\n");
}

TEST_F(Service, EnableAsksPrintersThatCanAnswer) {
  const struct {
    int status;  // the printer's answer to DLE EOT 1; -1 none
    Long code;
  } cases[] = {{0x12, OPOS_SUCCESS},
               {0x1A, OPOS_E_OFFLINE},
               {0x00, OPOS_E_NOHARDWARE},
               {-1, OPOS_E_NOHARDWARE}};
  for (const auto& c : cases) {
    TcpPrinter printer(c.status);
    TestDevice device;
    device.port = "IP_127.0.0.1";
    device.dwords = {{"Timeout", 300}};
    EscPosService s;
    ASSERT_EQ(s.OpenService("P1", AddDevice(device)), OPOS_SUCCESS);
    ASSERT_EQ(s.ClaimDevice(0), OPOS_SUCCESS);
    s.SetProperty(Property::DeviceEnabled, 1);
    EXPECT_EQ(s.ResultCode(), c.code) << c.status << ": " << s.LastError();
    if (c.code != OPOS_SUCCESS) continue;
    EXPECT_EQ(s.PrintNormal(PTR_S_RECEIPT, "net\n"), OPOS_SUCCESS);
    const std::string expected = kInit + "net\n";
    EXPECT_EQ(Printed(printer, expected), expected);
    EXPECT_EQ(printer.Received().substr(0, 9), B({0x10, 4, 1, 0x10, 4, 2, 0x10, 4, 4}))
        << "asked first";
  }
  // Nobody listening at all.
  TestDevice device;
  device.port = "IP_127.0.0.1";
  ::setenv("TILLKIT_NETPORT", "1", 1);
  EscPosService s;
  ASSERT_EQ(s.OpenService("P1", AddDevice(device)), OPOS_SUCCESS);
  ASSERT_EQ(s.ClaimDevice(0), OPOS_SUCCESS);
  s.SetProperty(Property::DeviceEnabled, 1);
  EXPECT_EQ(s.ResultCode(), OPOS_E_NOHARDWARE);
  ::unsetenv("TILLKIT_NETPORT");
}

TEST_F(Service, SerialPrinterAnswersOnItsLine) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ::grantpt(master);
  ::unlockpt(master);
  LinkPort("com1", ::ptsname(master));
  TestDevice device;
  device.port = "COM1";
  device.dwords = {{"BaudRate", 7}, {"Parity", 2}, {"Timeout", 1000}};
  // The printer: answers every status request, and takes what comes.
  std::string received;
  std::mutex received_mutex;
  std::atomic<bool> done{false};
  auto printed = [&] {
    std::lock_guard lock(received_mutex);
    return received;
  };
  std::thread printer([&] {
    char buffer[256];
    std::string tail;
    while (!done) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      {
        std::lock_guard lock(received_mutex);
        received.append(buffer, static_cast<std::size_t>(n));
      }
      tail.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t at;
           (at = tail.find("\x10\x04")) != std::string::npos && at + 2 < tail.size();) {
        EXPECT_EQ(::write(master, "\x12", 1), 1);
        tail.erase(0, at + 3);
      }
      if (tail.size() > 2) tail.erase(0, tail.size() - 2);
    }
  });
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  Start(service_, AddDevice(device));
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "serial\n"), OPOS_SUCCESS);
  for (int i = 0; i < 200 && printed().find("serial\n") == std::string::npos; ++i) ::usleep(10000);
  done = true;
  printer.join();
  EXPECT_EQ(WithoutStatusRequests(received), kInit + "serial\n");
  EXPECT_EQ(received.substr(0, 9), B({0x10, 4, 1, 0x10, 4, 2, 0x10, 4, 4})) << "asked first";
  ::close(master);
}

// A printer whose paper runs between "near end" and "out" on every poll, the paper-end answer
// without the near-end bits (a roll torn off at the sensor). Either way RecNearEnd is TRUE, so an
// answer that is FALSE took the near-end bit from one poll and the paper-out bit from the next: a
// property read that looks at the condition more than once while the monitor replaces it.
TEST_F(Service, ConditionPropertiesComeFromOnePoll) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ::grantpt(master);
  ::unlockpt(master);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  LinkPort("com1", ::ptsname(master));
  TestDevice device;
  device.port = "COM1";
  device.dwords = {{"BaudRate", 7}, {"Parity", 2}, {"Timeout", 1000}, {"StatusPollMs", 50}};
  std::atomic<int> polls{0};
  std::atomic<bool> done{false};
  std::thread printer([&] {
    const char ready = 0x12;                       // DLE EOT 1-3: nothing to tell
    const char near_end = 0x1E, paper_out = 0x72;  // DLE EOT 4: bits 2-3, bits 5-6
    std::string pending;
    char buffer[256];
    while (!done) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t at;
      while ((at = pending.find("\x10\x04")) != std::string::npos && at + 2 < pending.size()) {
        const char query = pending[at + 2];
        const char answer = query != 4 ? ready : (polls++ % 2 == 0 ? near_end : paper_out);
        EXPECT_EQ(::write(master, &answer, 1), 1);
        pending.erase(0, at + 3);
      }
      if (pending.size() > 2) pending.erase(0, pending.size() - 2);
    }
  });
  Start(service_, AddDevice(device));
  const bool started = !HasFatalFailure();
  int torn = 0, empty_seen = 0, reads = 0;
  // A hundred polls, each a chance for the monitor to replace the condition in the middle of a
  // read; the time limit only keeps a printer that stopped being asked from hanging the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const int until = polls + 100;
  for (; started && polls < until && std::chrono::steady_clock::now() < give_up; ++reads) {
    if (service_.GetProperty(Property::RecNearEnd) != 1) ++torn;
    if (service_.GetProperty(Property::RecEmpty) == 1) ++empty_seen;
  }
  const int polled = polls;
  done = true;
  printer.join();
  ::close(master);
  if (!started) return;
  EXPECT_EQ(torn, 0) << "of " << reads << " reads of RecNearEnd";
  EXPECT_GE(polled, until) << "the service stopped asking the printer";
  // The fixture did what it says: the paper was seen both out and not out.
  EXPECT_GT(empty_seen, 0);
  EXPECT_LT(empty_seen, reads);
}

// Another process holds the device: the claim waits its time-out and fails, then succeeds once the
// holder lets go.
TEST_F(Service, ClaimIsExclusiveAcrossProcesses) {
  const std::string key = OnFile();
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ClaimLock holder;
    std::string detail;
    const char ok = holder.Acquire(key, 0, detail).ok() ? '1' : '0';
    (void)!::write(to_parent[1], &ok, 1);
    char go;
    (void)!::read(to_child[0], &go, 1);
    ::_exit(0);
  }
  char claimed = 0;
  ASSERT_EQ(::read(to_parent[0], &claimed, 1), 1);
  ASSERT_EQ(claimed, '1');
  ASSERT_EQ(service_.OpenService("P1", key), OPOS_SUCCESS);
  EXPECT_EQ(service_.ClaimDevice(100), OPOS_E_TIMEOUT);
  EXPECT_EQ(service_.ClaimDevice(0), OPOS_E_TIMEOUT);
  (void)!::write(to_child[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(service_.ClaimDevice(1000), OPOS_SUCCESS);
  EXPECT_EQ(service_.ClaimDevice(0), OPOS_SUCCESS) << "claiming again is no fault";
  // The lock file's name is made of the key (case folded, as the store compares it), not of what the
  // key says.
  EXPECT_EQ(ClaimLock::PathOf("A\\..\\b").substr(prefix_.dir().size()),
            "/opos/claims/615c2e2e5c62.lock");
}

// Another process holds the port and is stuck (stopped, here: it never lets go until killed): a use
// of the port, a printer's job or a drawer's kick, gives up after "PortWaitMs" with OPOS_E_TIMEOUT
// and says why, instead of freezing the program; once the holder is gone (SIGKILL), the port is used again. The holder gives up by itself
// after a few seconds, so that a service that waits for ever fails this test rather than hanging it.
TEST_F(Service, AStuckHolderOfThePortTimesOutItsUsers) {
  TcpPrinter printer;
  TestDevice device;
  device.port = "IP_127.0.0.1";
  device.dwords = {{"Timeout", 2000}, {"StatusPollMs", 60000}, {"PortWaitMs", 300}};
  Start(service_, AddDevice(device));
  // A drawer on the same printer's kick-out connector, with its own entry.
  TestDevice drawer_device = device;
  drawer_device.ldn = "D1";
  drawer_device.key = "Standard_0";
  drawer_device.device_class = "CashDrawer";
  CashDrawerService drawer;
  ASSERT_EQ(drawer.OpenService("D1", AddDevice(drawer_device)), OPOS_SUCCESS) << drawer.LastError();
  ASSERT_EQ(drawer.ClaimDevice(0), OPOS_SUCCESS) << drawer.LastError();
  drawer.SetDeviceEnabled(true);
  ASSERT_EQ(drawer.ResultCode(), OPOS_SUCCESS) << drawer.LastError();
  const std::string lock_path = LockFilePath("ports", "IP_127.0.0.1");
  EXPECT_EQ(lock_path.substr(prefix_.dir().size()), "/opos/ports/69705f3132372e302e302e31.lock");
  int to_parent[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(lock_path.c_str(), O_RDWR);
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
    (void)!::write(to_parent[1], &ok, 1);
    ::alarm(5);
    for (;;) ::pause();
  }
  char locked = 0;
  ASSERT_EQ(::read(to_parent[0], &locked, 1), 1);
  ASSERT_EQ(locked, '1');
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "while the port is held\n"), OPOS_E_TIMEOUT);
  EXPECT_NE(service_.LastError().find("another program has held the port IP_127.0.0.1"),
            std::string::npos)
      << service_.LastError();
  EXPECT_NE(service_.LastError().find("PortWaitMs"), std::string::npos) << service_.LastError();
  EXPECT_EQ(drawer.OpenDrawer(), OPOS_E_TIMEOUT);
  EXPECT_NE(drawer.LastError().find("another program has held the port IP_127.0.0.1"),
            std::string::npos)
      << drawer.LastError();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the holder held on until killed";
  EXPECT_EQ(service_.PrintNormal(PTR_S_RECEIPT, "after\n"), OPOS_SUCCESS) << service_.LastError();
  EXPECT_EQ(drawer.OpenDrawer(), OPOS_SUCCESS) << drawer.LastError();
  const std::string kick = DrawerKickCommand(DrawerSettings{});
  EXPECT_EQ(Printed(printer, kInit + "after\n" + kick), kInit + "after\n" + kick);
  ::close(to_parent[0]);
  ::close(to_parent[1]);
}

}  // namespace
}  // namespace opos
