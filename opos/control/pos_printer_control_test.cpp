// SPDX-License-Identifier: Apache-2.0
// The POSPrinter control through its dispatch interface: finding devices in both store layouts,
// members by dispatch id with their argument kinds, answers while closed, and the trace.
#include "opos/control/pos_printer_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "opos/control/dispatch_ids.h"
#include "opos/testing/device_store.h"
#include "opos/testing/dispatch_calls.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace opos {
namespace {

using opos::testing::AddDevice;
using opos::testing::LinkPort;
using opos::testing::TestDevice;

// Drives the control through its dispatch interface, with a file linked to the printer port so
// that the printed bytes can be read back. SetUp selects the standard layout and creates the file,
// each test adds the store entries it needs, and TearDown clears the environment variables. One
// test checks what Open answers for many names and layouts, one takes a device from closed through
// printing to closed again, and one compares the whole trace. Method yields a member's OPOS code,
// while Call yields the HRESULT, for calls that are refused before they reach the device.
class Control : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TILLKIT_WOW64", "0", 1);
    // Starts the paper empty, so the bytes read back later are those of this test alone.
    tillkit::testing::WriteFile(paper_, "");
    LinkPort("lpt1", paper_);
  }
  void TearDown() override {
    ::unsetenv("TILLKIT_WOW64");
    ::unsetenv("TILLKIT_OPOS_TRACE");
  }
  HRESULT Call(PosPrinterControl& c, DISPID id, std::vector<VARIANT> args, LONG* result = nullptr) {
    DISPPARAMS params{std::move(args)};
    VARIANT v;
    const HRESULT hr = c.Invoke(id, DISPATCH_METHOD, params, &v);
    if (result) *result = v.lVal;
    return hr;
  }
  LONG Method(PosPrinterControl& c, DISPID id, std::vector<VARIANT> args) {
    return opos::testing::CallMethod(c, id, std::move(args));
  }
  VARIANT Get(PosPrinterControl& c, DISPID id) {
    DISPPARAMS none;
    VARIANT v;
    // EXPECT rather than ASSERT, since gtest allows its ASSERT macros only in functions that
    // return void.
    EXPECT_EQ(c.Invoke(id, DISPATCH_PROPERTYGET, none, &v), S_OK);
    return v;
  }
  // The HRESULT only says that the member took the value; whether the device accepted it has to be
  // read from ResultCode.
  HRESULT Put(PosPrinterControl& c, DISPID id, VARIANT value) {
    DISPPARAMS params{{std::move(value)}};
    return c.Invoke(id, DISPATCH_PROPERTYPUT, params, nullptr);
  }
  LONG Open(const std::string& ldn) {
    // A new control for each call: every case starts closed, and the destructor closes a device
    // that did open before the next case runs.
    PosPrinterControl c;
    return Method(c, dispid::kOpen, {VARIANT::String(AnsiToBstr(ldn))});
  }

  // Must stay declared before paper_, whose initializer calls prefix_.dir(); members are
  // initialized in declaration order.
  tillkit::testing::TempPrefix prefix_;
  std::string paper_ = prefix_.dir() + "/paper.bin";
};

TEST_F(Control, OpenFindsTheDeviceInTheLayoutThePlatformReports) {
  TestDevice standard;
  AddDevice(standard);
  TestDevice wow;
  wow.ldn = "W1";
  wow.key = "KT-31_0";
  // W1 exists only in the WOW64 layout and P1 only in the standard one, so each has to be missed
  // in the other.
  wow.wow64 = true;
  AddDevice(wow);
  TestDevice drawer;
  drawer.ldn = "D1";
  drawer.key = "Standard_0";
  // D1 is a cash drawer, so opening it as a POSPrinter must find nothing.
  drawer.device_class = "CashDrawer";
  AddDevice(drawer);
  TestDevice keyless;  // a device key without an alias
  keyless.ldn = "";
  keyless.key = "Direct";
  AddDevice(keyless);
  TestDevice no_service;
  no_service.ldn = "N1";
  no_service.key = "N_0";
  no_service.prog_id = "";
  AddDevice(no_service);
  TestDevice other_service;
  other_service.ldn = "O1";
  other_service.key = "O_0";
  // N1 fails in FindDevice, which finds an empty ProgID. O1 has a ProgID and passes there, so its
  // OPOS_E_NOSERVICE comes from the later step that creates the service object.
  other_service.prog_id = "Other.posprinter.1";
  AddDevice(other_service);
  TestDevice dangling;
  dangling.ldn = "X1";
  dangling.key = "Gone_0";
  const std::string gone = AddDevice(dangling);
  // Leaves the alias X1 in place with no key behind it, so the lookup gets past the alias and
  // fails on opening the device key.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, gone.c_str());
  TestDevice slash;  // value names may hold a backslash
  slash.ldn = "Till\\2";
  slash.key = "KT-31_9";
  AddDevice(slash);
  // An alias whose data is a path leads nowhere, not into another key.
  HKEY classes = nullptr;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter", 0,
                KEY_ALL_ACCESS, &classes);
  const char path[] = "..\\CashDrawer\\Standard_0";
  // sizeof path counts the terminator, as REG_SZ data should. FindDevice rejects this data for its
  // backslash, then looks for a key named Sneaky and finds none.
  RegSetValueExA(classes, "Sneaky", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
  RegCloseKey(classes);

  // The name p1 opens like P1 because registry names ignore case. "P1\\.." matches no alias and is
  // refused as a key name, while "Till\\2" is an alias and may hold a backslash.
  const struct {
    const char* wow64;
    const char* ldn;
    LONG code;
  } cases[] = {
      {"0", "P1", OPOS_SUCCESS},       {"0", "p1", OPOS_SUCCESS},
      {"0", "W1", OPOS_E_NOEXIST},     {"1", "W1", OPOS_SUCCESS},
      {"1", "P1", OPOS_E_NOEXIST},     {"none", "P1", OPOS_SUCCESS},
      {"0", "D1", OPOS_E_NOEXIST},     {"0", "Direct", OPOS_SUCCESS},
      {"0", "N1", OPOS_E_NOSERVICE},   {"0", "O1", OPOS_E_NOSERVICE},
      {"0", "X1", OPOS_E_NOEXIST},     {"0", "", OPOS_E_NOEXIST},
      {"0", "P1\\..", OPOS_E_NOEXIST}, {"0", "Till\\2", OPOS_SUCCESS},
      {"0", "Sneaky", OPOS_E_NOEXIST},
  };
  for (const auto& c : cases) {
    ::setenv("TILLKIT_WOW64", c.wow64, 1);
    EXPECT_EQ(Open(c.ldn), c.code) << c.ldn << " with TILLKIT_WOW64=" << c.wow64;
  }
}

TEST_F(Control, MembersAnswerByDispatchId) {
  AddDevice(TestDevice{});
  PosPrinterControl c;
  // Closed: State is closed, methods and property sets give OPOS_E_CLOSED.
  EXPECT_EQ(Get(c, dispid::kState).lVal, OPOS_S_CLOSED);
  EXPECT_EQ(Method(c, dispid::kPrintNormal, {VARIANT::Long(2), VARIANT::String(u"x")}),
            OPOS_E_CLOSED);
  EXPECT_EQ(Get(c, dispid::kResultCode).lVal, OPOS_E_CLOSED);
  EXPECT_EQ(Method(c, dispid::kClose, {}), OPOS_E_CLOSED);

  // ASSERT, because the steps below make sense only on an open device.
  ASSERT_EQ(Method(c, dispid::kOpen, {VARIANT::String(u"P1")}), OPOS_SUCCESS);
  EXPECT_EQ(Method(c, dispid::kOpen, {VARIANT::String(u"P1")}), OPOS_E_ILLEGAL);
  EXPECT_EQ(Method(c, dispid::kClaimDevice, {VARIANT::Long(500)}), OPOS_SUCCESS);
  EXPECT_EQ(Put(c, dispid::kDeviceEnabled, VARIANT::Bool(TRUE)), S_OK);
  EXPECT_EQ(Get(c, dispid::kResultCode).lVal, OPOS_SUCCESS);
  const VARIANT enabled = Get(c, dispid::kDeviceEnabled);
  EXPECT_EQ(enabled.vt, VT_BOOL);
  EXPECT_EQ(enabled.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Put(c, dispid::kMapMode, VARIANT::Long(PTR_MM_METRIC)), S_OK);
  // Metric mode counts in hundredths of a millimetre, so 7207 is 72.07 mm. The characters per line
  // below are a plain count and have no unit.
  EXPECT_EQ(Get(c, dispid::kRecLineWidth).lVal, 7207);
  EXPECT_EQ(Get(c, dispid::kRecLineChars).lVal, 48);
  EXPECT_EQ(Get(c, dispid::kRecLinesToPaper).lVal, 4);
  EXPECT_EQ(Get(c, dispid::kCapRecPresent).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Method(c, dispid::kPrintNormal,
                   {VARIANT::Long(2), VARIANT::String(AnsiToBstr("\xd6\xd0\n"))}),
            OPOS_SUCCESS);
  LONG data = 0;
  BSTR raw = u"\x1b@";
  EXPECT_EQ(Method(c, dispid::kDirectIO,
                   {VARIANT::Long(100), VARIANT::LongRef(&data), VARIANT::StringRef(&raw)}),
            OPOS_SUCCESS);
  EXPECT_EQ(Method(c, dispid::kCutPaper, {VARIANT::Long(50)}), OPOS_SUCCESS);
  EXPECT_EQ(Method(c, dispid::kClose, {}), OPOS_SUCCESS);
  // The bytes follow the order of the calls: PrintNormal's setup and text up to the line feed, the
  // raw 1B 40 from DirectIO, then 1D 56 01 for the cut.
  EXPECT_EQ(tillkit::testing::ReadFile(paper_),
            std::string("\x1b@\x1b\x33\x1e\x1c&\xd6\xd0\x1c.\n\x1b@\x1dV\x01"));

  // Wrong calls are refused by the dispatch interface itself.
  DISPPARAMS none;
  VARIANT v;
  // The control is closed by now, yet these calls get DISP_E codes and not OPOS_E_CLOSED, because
  // ids and arguments are checked before service_ is looked at.
  EXPECT_EQ(Call(c, 999, {}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(c, dispid::kPrintNormal, {VARIANT::Long(2)}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(c, dispid::kPrintNormal, {VARIANT::String(u"2"), VARIANT::String(u"x")}),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(
      Call(c, dispid::kDirectIO, {VARIANT::Long(100), VARIANT::Long(0), VARIANT::String(u"x")}),
      DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Put(c, dispid::kRecLineWidth, VARIANT::Long(1)), DISP_E_MEMBERNOTFOUND) << "read-only";
  EXPECT_EQ(c.Invoke(dispid::kState, DISPATCH_PROPERTYGET, none, &v), S_OK);
}

TEST_F(Control, TraceHasOneLinePerCall) {
  AddDevice(TestDevice{});
  const std::string trace = prefix_.dir() + "/trace.txt";
  ::setenv("TILLKIT_OPOS_TRACE", trace.c_str(), 1);
  {
    PosPrinterControl c;
    // A failed Open leaves the control closed, so the next one counts as a first Open and is not
    // refused as OPOS_E_ILLEGAL.
    Method(c, dispid::kOpen, {VARIANT::String(u"Nobody")});
    Method(c, dispid::kOpen, {VARIANT::String(u"P1")});
    Method(c, dispid::kClaimDevice, {VARIANT::Long(500)});
    Put(c, dispid::kDeviceEnabled, VARIANT::Bool(TRUE));
    Get(c, dispid::kRecLineChars);
    // The text mixes escape bytes, quotes, a backslash, a tab, a double-byte character and a line
    // end, to cover the ways the trace escapes them.
    Method(c, dispid::kPrintNormal,
           {VARIANT::Long(2),
            VARIANT::String(AnsiToBstr("\x1b|cA\x1b|2CQ-Line \"Printer\"\\\t\xd6\xd0\r\n"))});
    Method(c, dispid::kPrintNormal, {VARIANT::Long(1), VARIANT::String(u"x")});
    Put(c, dispid::kMapMode, VARIANT::Long(7));
  }  // the control closes the device it leaves open
  // Read after the scope ends, so the destructor has run; its closing adds no line. A get is
  // written with ->, a set with := and a method with =, and a refused set shows both value and
  // code, as in MapMode := 7 = 106.
  EXPECT_EQ(tillkit::testing::ReadFile(trace),
            "Open(\"Nobody\") = 109  # the POSPrinter class has no device \"Nobody\"\n"
            "Open(\"P1\") = 0\n"
            "ClaimDevice(500) = 0\n"
            "DeviceEnabled := 1\n"
            "RecLineChars -> 48\n"
            "PrintNormal(2,\"\\x1b|cA\\x1b|2CQ-Line \\\"Printer\\\"\\\\\\t\\xd6\\xd0\\r\\n\") = 0\n"
            "PrintNormal(1,\"x\") = 106  # the printer has only the receipt station (2), not 1\n"
            "MapMode := 7 = 106  # map mode 7 is unknown\n");
}

}  // namespace
}  // namespace opos
