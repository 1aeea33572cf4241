// SPDX-License-Identifier: Apache-2.0
// System information and services of the emulated Windows (kernel32-shaped).
//
// What the machine reports comes from the environment (read at each call, so tests may change it):
//   TILLKIT_WINVER  the Windows version, "major.minor" or "major.minor.build" (default 10.0). A value
//                   that is not of that form makes GetVersionExA fail with ERROR_BAD_ENVIRONMENT, the
//                   one way the version query can fail.
//   TILLKIT_ARCH    the native processor architecture number (0 x86, 6 Itanium, 9 x64, 12 Arm64,
//                   65535 unknown; decimal or 0x hex), default from the host (uname -m).
//   TILLKIT_WOW64   whether the (32-bit) programs run under WOW64 (see system.h); GetSystemInfo then
//                   reports x86 while GetNativeSystemInfo reports the machine's own architecture.
//   TILLKIT_UILANG  the UI language identifier, e.g. 0x0804 (hex with 0x, or decimal); else taken from
//                   LC_ALL, LC_MESSAGES or LANG (the first that is set): zh_CN 0x0804, zh_TW 0x0404,
//                   zh_HK 0x0C04, en_US, C and POSIX 0x0409 ..., anything unknown 0x0409.
//   TILLKIT_CLOCK   when set, the local time GetLocalTime reports, "YYYY-MM-DD HH:MM:SS" (a 'T' may
//                   stand for the blank); the clock then stands still. A value of another form is
//                   reported once on standard error and the real clock is used.
#pragma once

#include "platform/win_types.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "the ANSI version structure has 148 bytes");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "the extended ANSI version structure has 156 bytes");
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;

// dwOSVersionInfoSize must be 148 or 156 (the extended structure); else ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  std::uintptr_t dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

// The machine's own architecture, also when the program runs under WOW64.
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// The architecture the program sees: x86 under WOW64, else the native one.
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);

LANGID GetUserDefaultUILanguage();

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
void GetLocalTime(LPSYSTEMTIME lpSystemTime);

// Suspends the calling thread for the given milliseconds. It leaves the last-error value alone.
void Sleep(DWORD dwMilliseconds);

namespace tillkit {
// The language identifier of a POSIX locale name ("zh_CN.UTF-8", "C", "de"), 0x0409 when unknown.
LANGID LanguageOfLocale(const char* locale);
// The native architecture number the host machine has (from uname -m).
WORD HostArchitecture();
}  // namespace tillkit
