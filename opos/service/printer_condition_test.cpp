// SPDX-License-Identifier: Apache-2.0
// What the printer says about itself: the answers to DLE EOT 1, 2 and 4, the port status of a printer
// node, and a FIFO standing in for a USB printer node, which cannot tell anything.
#include "opos/service/printer_condition.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "opos/service/escpos_service.h"
#include "opos/testing/device_store.h"
#include "platform/testing/temp_prefix.h"

namespace opos {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(ConditionAnswers, ReadTheThreeStatusBytes) {
  const struct {
    std::string answers;  // to DLE EOT 1, 2, 4
    bool parsed;
    Status fault;
    const char* words;
    Long power;
  } cases[] = {
      {Bytes({0x12, 0x12, 0x12}), true, Status::Ok(), "ready", OPOS_PS_ONLINE},
      {Bytes({0x12, 0x12, 0x1E}), true, Status::Ok(), "paper near end", OPOS_PS_ONLINE},
      {Bytes({0x1A, 0x32, 0x7E}), true, Status::Extended(OPOS_EPTR_REC_EMPTY), "paper out",
       OPOS_PS_OFFLINE},
      {Bytes({0x1A, 0x16, 0x12}), true, Status::Extended(OPOS_EPTR_COVER_OPEN), "cover open",
       OPOS_PS_OFFLINE},
      {Bytes({0x1A, 0x36, 0x7E}), true, Status::Extended(OPOS_EPTR_COVER_OPEN),
       "paper out, cover open", OPOS_PS_OFFLINE},
      {Bytes({0x1A, 0x12, 0x12}), true, Status::Error(OPOS_E_OFFLINE), "off line", OPOS_PS_OFFLINE},
      // The sensor of the paper end alone, or the stop at the paper end alone, is a paper out.
      {Bytes({0x1A, 0x12, 0x72}), true, Status::Extended(OPOS_EPTR_REC_EMPTY), "paper out",
       OPOS_PS_OFFLINE},
      {Bytes({0x1A, 0x32, 0x12}), true, Status::Extended(OPOS_EPTR_REC_EMPTY), "paper out",
       OPOS_PS_OFFLINE},
      // Not status answers: a missing byte, one too many, bytes without the fixed bits.
      {Bytes({0x12, 0x12}), false, {}, "", 0},
      {Bytes({0x12, 0x12, 0x12, 0x12}), false, {}, "", 0},
      {Bytes({0x12, 0x00, 0x12}), false, {}, "", 0},
      {Bytes({0x12, 0x12, 0x93}), false, {}, "", 0},
      {"", false, {}, "", 0},
  };
  for (const auto& c : cases) {
    PrinterCondition condition;
    condition.cover_open = true;  // left as it was when the answers are refused
    ASSERT_EQ(ParseConditionAnswers(c.answers, condition), c.parsed) << c.words;
    if (!c.parsed) {
      EXPECT_TRUE(condition.cover_open);
      continue;
    }
    EXPECT_EQ(condition.OutputFault().code, c.fault.code) << c.words;
    EXPECT_EQ(condition.OutputFault().extended, c.fault.extended) << c.words;
    EXPECT_EQ(condition.Words(), c.words);
    EXPECT_EQ(condition.PowerState(), c.power) << c.words;
  }
  PrinterCondition silent;
  EXPECT_EQ(silent.OutputFault().code, OPOS_E_NOHARDWARE);
  EXPECT_EQ(silent.Words(), "no answer");
  EXPECT_EQ(silent.PowerState(), OPOS_PS_OFF);
}

TEST(ConditionAnswers, PortStatusOfAPrinterNode) {
  // LPGETSTATUS: 0x20 paper out, 0x10 selected, 0x08 no error.
  EXPECT_EQ(ConditionFromPortStatus(0x18).Words(), "ready");
  EXPECT_EQ(ConditionFromPortStatus(0x38).OutputFault().extended, OPOS_EPTR_REC_EMPTY);
  EXPECT_EQ(ConditionFromPortStatus(0x08).OutputFault().code, OPOS_E_OFFLINE) << "not selected";
  EXPECT_EQ(ConditionFromPortStatus(0x10).OutputFault().code, OPOS_E_OFFLINE) << "an error";
}

// A FIFO in the place of /dev/usb/lp0 is written like the printer node, but it has no port status:
// the service cannot know the paper or the cover there, so it reports nothing and refuses nothing.
TEST(ConditionAnswers, AFifoStandingInForAUsbPrinterNodeTellsNothing) {
  tillkit::testing::TempPrefix prefix;
  const std::string devroot = prefix.dir() + "/dev";
  ::setenv("TILLKIT_DEVROOT", devroot.c_str(), 1);
  ::setenv("TILLKIT_WOW64", "0", 1);
  std::filesystem::create_directories(devroot + "/usb");
  opos::testing::FifoPrinter printer(devroot + "/usb/lp0");
  opos::testing::TestDevice device;
  device.port = "LPT1";  // no dosdevices entry: LPT1 is usb/lp0 under the device root
  EscPosService service;
  ASSERT_EQ(service.OpenService("P1", opos::testing::AddDevice(device)), OPOS_SUCCESS);
  ASSERT_EQ(service.ClaimDevice(0), OPOS_SUCCESS);
  service.SetProperty(Property::PowerNotify, OPOS_PN_ENABLED);
  service.SetProperty(Property::DeviceEnabled, 1);
  ASSERT_EQ(service.ResultCode(), OPOS_SUCCESS) << service.LastError();
  EXPECT_EQ(service.GetProperty(Property::RecEmpty), 0);
  EXPECT_EQ(service.GetProperty(Property::CoverOpen), 0);
  EXPECT_EQ(service.GetProperty(Property::PowerState), OPOS_PS_UNKNOWN);
  EXPECT_EQ(service.PrintNormal(PTR_S_RECEIPT, "usb\n"), OPOS_SUCCESS);
  EXPECT_NE(printer.Received(9).find("usb\n"), std::string::npos);
  service.CloseService();
  ::unsetenv("TILLKIT_DEVROOT");
  ::unsetenv("TILLKIT_WOW64");
}

}  // namespace
}  // namespace opos
