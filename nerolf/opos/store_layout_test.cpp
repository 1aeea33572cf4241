// SPDX-License-Identifier: Apache-2.0
#include "nerolf/opos/store_layout.h"

#include "nerolf/opos/store_fixture.h"

namespace {

using StoreLayout = StoreTest;

// One layout case: the value given to TILLKIT_WOW64, the flag it must produce, and two hive lines.
// The lines keep their closing bracket, so a deeper key's line cannot match in their place.
struct LayoutCase {
  const char* wow64;
  bool expected;
  const char* printer_key_line;
  const char* drawer_key_line;
};

class LayoutChoice : public StoreLayout, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutChoice, StartUpCreatesTheWholeChainOfTheLayout) {
  ::setenv("TILLKIT_WOW64", GetParam().wow64, 1);
  // The variable has to be set while IsWow64 runs, and is removed straight afterwards so that it
  // cannot influence later tests.
  g_bWow64 = IsWow64();
  ::unsetenv("TILLKIT_WOW64");
  EXPECT_EQ(g_bWow64, GetParam().expected);
  EnsureOposKeys();
  const std::string text = HiveText();
  EXPECT_NE(text.find(GetParam().printer_key_line), std::string::npos) << text;
  EXPECT_NE(text.find(GetParam().drawer_key_line), std::string::npos) << text;
  // Comparing two booleans tests both directions: the node must appear under WOW64 and must be
  // absent otherwise.
  EXPECT_EQ(text.find("Wow6432Node") != std::string::npos, GetParam().expected) << text;

  // The POSPrinter path, written "Software" under WOW64, names the key created under "SOFTWARE".
  CRegistry key(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(key.Open(ClassKeyPath(DeviceClass::PosPrinter)));
  key.Close();
  // The search is case-sensitive, so it finds only a key line written with the mixed-case
  // spelling.
  EXPECT_EQ(text.find("[HKEY_LOCAL_MACHINE\\Software"), std::string::npos);

  // A second start-up changes nothing.
  EnsureOposKeys();
  // Comparing the whole text also catches reordered or duplicated keys, not just missing ones.
  EXPECT_EQ(HiveText(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutChoice,
    ::testing::Values(
        LayoutCase{
            "1", true,
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter]",
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\CashDrawer]"},
        LayoutCase{"0", false,
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter]",
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer]"},
        LayoutCase{"none", false,
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter]",
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer]"}),
    [](const auto& info) {
      // The first letter is tested before expected because "0" and "none" both expect false, and
      // GoogleTest needs distinct names within a suite: "1" becomes Wow64, "0" Standard and "none"
      // NoIsWow64Process.
      return std::string(info.param.wow64[0] == 'n' ? "NoIsWow64Process"
                         : info.param.expected      ? "Wow64"
                                                    : "Standard");
    });

}  // namespace
