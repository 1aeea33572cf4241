// SPDX-License-Identifier: Apache-2.0
#include "platform/system.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

// Checks that TILLKIT_WOW64 decides both whether IsWow64Process can be looked up and what it
// reports, going the way a program would: module handle, function pointer, call.
struct Wow64Case {
  const char* setting;
  bool function_exists;
  BOOL reported;
};

class Wow64Setting : public ::testing::TestWithParam<Wow64Case> {};

TEST_P(Wow64Setting, DecidesWhatIsWow64ProcessFinds) {
  ::setenv("TILLKIT_WOW64", GetParam().setting, 1);
  auto fn = reinterpret_cast<LPFN_ISWOW64PROCESS>(
      GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process"));
  ASSERT_EQ(fn != nullptr, GetParam().function_exists);
  if (fn) {
    // Neither TRUE nor FALSE, so the comparison below fails if the function leaves the flag
    // unwritten.
    BOOL flag = 7;
    EXPECT_TRUE(fn(GetCurrentProcess(), &flag));
    EXPECT_EQ(flag, GetParam().reported);
  }
  ::unsetenv("TILLKIT_WOW64");
}

INSTANTIATE_TEST_SUITE_P(Cases, Wow64Setting,
                         ::testing::Values(Wow64Case{"1", true, TRUE}, Wow64Case{"0", true, FALSE},
                                           Wow64Case{"none", false, FALSE}),
                         [](const auto& info) {
                           // Builds the test name suffix; the first letter is enough to tell
                           // "none" from "1" and "0".
                           return std::string(info.param.setting[0] == 'n' ? "Missing"
                                              : info.param.reported        ? "On"
                                                                           : "Off");
                         });

TEST(Modules, UnknownNamesFindNothing) {
  EXPECT_EQ(GetModuleHandleA("user32"), nullptr);
  // The upper-case module name is found, as case is ignored there; the unknown function name is
  // what gives null.
  EXPECT_EQ(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "NoSuchFunction"), nullptr);
}

}  // namespace
