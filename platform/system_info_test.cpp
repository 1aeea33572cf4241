// SPDX-License-Identifier: Apache-2.0
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/debug.h"
#include "platform/error_text.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::ScopedEnv;

// Exercises the emulated system queries through their public functions: version, architecture,
// language, time, last error and debug output. Tests that depend on a setting hold it in a
// ScopedEnv while they make the call, which works because the queries read the environment each
// time. Expected values are fixed where a setting determines them; for the host's own clock and
// processor count only plausible bounds are checked.
struct VersionCase {
  const char* setting;
  DWORD major, minor, build;
};

class VersionSetting : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionSetting, IsWhatGetVersionExReports) {
  ScopedEnv env("TILLKIT_WINVER", GetParam().setting);
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = 148;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, GetParam().major);
  EXPECT_EQ(info.dwMinorVersion, GetParam().minor);
  EXPECT_EQ(info.dwBuildNumber, GetParam().build);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

// "5.2.3790" names its build, while 7.0 and 10.1 are well formed but not in the table of releases
// and so expect build 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionSetting,
    ::testing::Values(VersionCase{nullptr, 10, 0, 19045}, VersionCase{"10.0", 10, 0, 19045},
                      VersionCase{"6.3", 6, 3, 9600}, VersionCase{"5.1", 5, 1, 2600},
                      VersionCase{"5.2.3790", 5, 2, 3790}, VersionCase{"7.0", 7, 0, 0},
                      VersionCase{"10.1", 10, 1, 0}));

TEST(Version, MalformedSettingMakesTheQueryFail) {
  // "ten", "10" and "10,0" have no dot, "10." and ".0" leave a part empty, and "10.0.x" and "-1.0"
  // contain something other than digits.
  for (const char* bad : {"ten", "10", "10.", ".0", "10.0.x", "-1.0", "10,0"}) {
    ScopedEnv env("TILLKIT_WINVER", bad);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // A marker value: it must survive, which shows that a failed query writes no version.
    info.dwMajorVersion = 77;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info)) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ENVIRONMENT)) << bad;
    EXPECT_EQ(info.dwMajorVersion, 77u) << bad;
  }
}

TEST(Version, StructureSizeIsChecked) {
  ScopedEnv env("TILLKIT_WINVER", "6.1");
  OSVERSIONINFOA info{};
  // Matches neither accepted size, 148 or 156.
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  // The cast relies on both structures starting with the same fields; the size field tells the
  // function which one it was given.
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
}

TEST(Architecture, SettingDecidesTheNativeArchitecture) {
  // 0xFFFF is expected for two reasons: "0xFFFF" and "65535" ask for it, while "banana" and
  // "70000" are not valid 16-bit numbers.
  const std::pair<const char*, WORD> cases[] = {{"0", 0},   {"6", 6},           {"9", 9},
                                                {"12", 12}, {"0xFFFF", 0xFFFF}, {"65535", 0xFFFF},
                                                {"0x9", 9}, {"banana", 0xFFFF}, {"70000", 0xFFFF}};
  for (const auto& [setting, expected] : cases) {
    ScopedEnv env("TILLKIT_ARCH", setting);
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, expected) << setting;
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_EQ(info.dwPageSize, 4096u);
  }
}

TEST(Architecture, DefaultIsTheHost) {
  ScopedEnv env("TILLKIT_ARCH", nullptr);
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, tillkit::HostArchitecture());
#if defined(__x86_64__)
  // The check above compares HostArchitecture with itself in effect; on an x86-64 build this one
  // pins the actual number.
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
#endif
}

TEST(Architecture, ProgramUnderWow64SeesX86) {
  // With the native side fixed at x64, an x86 answer can come only from the WOW64 setting,
  // whatever the host is.
  ScopedEnv arch("TILLKIT_ARCH", "9");
  SYSTEM_INFO info{};
  {
    ScopedEnv wow("TILLKIT_WOW64", "1");
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  }
  ScopedEnv wow("TILLKIT_WOW64", "0");
  GetSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

TEST(Language, SettingComesFirst) {
  // German is chosen because 0x0407 differs from the 0x0409 default, so the last check proves that
  // LANG was really used.
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  {
    ScopedEnv ui("TILLKIT_UILANG", "0x0804");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0804);
  }
  {
    // Decimal for 0x0404.
    ScopedEnv ui("TILLKIT_UILANG", "1028");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0404);
  }
  ScopedEnv ui("TILLKIT_UILANG", "nonsense");
  // LC_ALL and LC_MESSAGES are consulted before LANG, so values from the surrounding shell would
  // spoil the result.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
}

TEST(Language, LocaleVariablesInPosixOrder) {
  ScopedEnv ui("TILLKIT_UILANG", nullptr);
  ScopedEnv lang("LANG", "en_US.UTF-8");
  // Each variable names a different language identifier, so the result tells which one was used.
  ScopedEnv messages("LC_MESSAGES", "zh_TW.UTF-8");
  {
    ScopedEnv all("LC_ALL", "zh_CN.GBK");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0804);
  }
  ScopedEnv all("LC_ALL", nullptr);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0404);
}

TEST(Language, LocaleNames) {
  // "zh" and "fr" take the first entry of their language; "xx_YY" and the empty name take the
  // default.
  const std::pair<const char*, LANGID> cases[] = {
      {"zh_CN.UTF-8", 0x0804}, {"zh_TW", 0x0404},      {"zh_HK.UTF-8", 0x0C04},
      {"zh_SG", 0x1004},       {"zh", 0x0804},         {"en_US.UTF-8", 0x0409},
      {"C", 0x0409},           {"C.UTF-8", 0x0409},    {"POSIX", 0x0409},
      {"en_GB", 0x0809},       {"de_AT@euro", 0x0C07}, {"fr", 0x040C},
      {"ja_JP.eucJP", 0x0411}, {"xx_YY", 0x0409},      {"", 0x0409}};
  for (const auto& [locale, id] : cases) EXPECT_EQ(tillkit::LanguageOfLocale(locale), id) << locale;
}

// Needs TILLKIT_CLOCK unset in the test run, since a fixed date before 2024 would fail the year
// check.
TEST(Time, LocalTimeIsPlausible) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_LE(now.wHour, 23);
  EXPECT_LE(now.wMilliseconds, 999);
}

TEST(Time, SleepPausesAndKeepsTheLastError) {
  SetLastError(1234);
  const auto start = std::chrono::steady_clock::now();
  Sleep(111);
  // Only a lower bound, because a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(111));
  EXPECT_EQ(GetLastError(), 1234u);
}

// The new thread must start at 0 instead of inheriting 5, and its 87 must not reach the first
// thread. Joining before the last check makes sure that 87 has been set by then.
TEST(LastError, BelongsToTheThread) {
  SetLastError(5);
  std::thread other([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(87);
  });
  other.join();
  EXPECT_EQ(GetLastError(), 5u);
}

TEST(DebugOutput, GoesToTheFileNamedByTillkitDebug) {
  tillkit::testing::TempPrefix prefix;
  const std::string file = prefix.dir() + "/trace.txt";
  {
    ScopedEnv sink("TILLKIT_DEBUG", nullptr);
    // With no file named, the text must vanish; the missing file below confirms it.
    OutputDebugStringA("lost\r\n");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  ScopedEnv sink("TILLKIT_DEBUG", file.c_str());
  SetLastError(42);
  OutputDebugStringA("name=KT-21,i=0\r\n");
  // Bytes outside ASCII must arrive unchanged, without any conversion. The null pointer after them
  // must add nothing.
  OutputDebugStringA("\xB8\xB1\xB1\xBE\n");
  OutputDebugStringA(nullptr);
  EXPECT_EQ(GetLastError(), 42u);
  EXPECT_EQ(tillkit::testing::ReadFile(file), "name=KT-21,i=0\r\n\xB8\xB1\xB1\xBE\n");
}

}  // namespace

// The weekdays, 1 for Monday and 5 for Friday, are not in the settings, so they show that the date
// was worked out.
TEST(Time, ClockSettingFixesTheLocalTime) {
  const struct {
    const char* setting;
    SYSTEMTIME expected;
  } cases[] = {
      {"2000-06-19 12:15:01", {2000, 6, 1, 19, 12, 15, 1, 0}},
      {"1999-12-31T23:59:59", {1999, 12, 5, 31, 23, 59, 59, 0}},
  };
  for (const auto& c : cases) {
    ScopedEnv clock("TILLKIT_CLOCK", c.setting);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    // Comparing raw bytes works because SYSTEMTIME is eight WORDs with no padding between them.
    EXPECT_EQ(std::memcmp(&t, &c.expected, sizeof t), 0)
        << c.setting << ": " << t.wYear << "-" << t.wMonth << "-" << t.wDay << " (" << t.wDayOfWeek
        << ") " << t.wHour << ":" << t.wMinute << ":" << t.wSecond;
  }
  // A value of another form leaves the real clock in charge.
  ScopedEnv clock("TILLKIT_CLOCK", "yesterday noon");
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_GE(t.wYear, 2024);
}
