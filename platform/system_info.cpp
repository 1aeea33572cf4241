// SPDX-License-Identifier: Apache-2.0
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/error_text.h"
#include "platform/system.h"

namespace {

// Answers Windows-style queries for the version, processor, UI language and local time from
// environment settings, and provides a sleep on top of nanosleep. The settings are read through
// EnvOr on each call, so a change takes effect at the next query. Malformed values are treated
// differently: the version query fails, the architecture becomes unknown, and the language and the
// clock move on to their next source. GetSystemInfo and GetNativeSystemInfo share FillSystemInfo
// and differ only in the architecture they hand to it.
struct Version {
  DWORD major = 10, minor = 0, build = 0;
};

// A decimal number of at most 9 digits.
bool ParseNumber(std::string_view text, DWORD& out) {
  // Nine digits reach at most 999999999, which fits a DWORD, so neither the conversion nor the
  // cast can overflow. The digit check also turns away signs and blanks that stoul would accept.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  out = static_cast<DWORD>(std::stoul(std::string(text)));
  return true;
}

// The build number a release of the version reports.
DWORD KnownBuild(DWORD major, DWORD minor) {
  struct Release {
    DWORD major, minor, build;
  };
  constexpr Release kReleases[] = {{5, 0, 2195}, {5, 1, 2600}, {5, 2, 3790}, {6, 0, 6002},
                                   {6, 1, 7601}, {6, 2, 9200}, {6, 3, 9600}, {10, 0, 19045}};
  for (const Release& r : kReleases) {
    if (r.major == major && r.minor == minor) return r.build;
  }
  // An unlisted pair such as 7.0 is still a valid version; it just reports build 0.
  return 0;
}

// Splits at the first two dots: "5.2.3790" has them at 1 and 3, giving 5, 2 and 3790. A third dot
// ends up in the build text and fails the digit check. On failure the version may be partly
// filled, so the caller must discard it.
bool ReadVersion(Version& version) {
  const std::string text = tillkit::EnvOr("TILLKIT_WINVER", "10.0");
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const std::size_t dot2 = text.find('.', dot + 1);
  const std::string_view all(text);
  if (!ParseNumber(all.substr(0, dot), version.major)) return false;
  if (!ParseNumber(
          all.substr(dot + 1, dot2 == std::string::npos ? std::string::npos : dot2 - dot - 1),
          version.minor)) {
    return false;
  }
  // A build that is written out wins over the table, even for a release the table lists.
  if (dot2 != std::string::npos) return ParseNumber(all.substr(dot2 + 1), version.build);
  version.build = KnownBuild(version.major, version.minor);
  return true;
}

// A number written in decimal or as 0x hex; false when it is neither or above 0xFFFF.
bool ParseWord(const std::string& text, WORD& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so a stale value would look
  // like a failure.
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // The end check rejects trailing text such as "9x", and the limit rejects 70000. The sign is
  // tested separately because strtoul accepts a minus and wraps the value around instead of
  // failing.
  if (errno != 0 || *end != '\0' || value > 0xFFFF || text[0] == '-' || text[0] == '+')
    return false;
  out = static_cast<WORD>(value);
  return true;
}

// Only an empty setting falls back to the host. One that does not parse gives the unknown
// architecture, so a typing mistake shows up instead of passing for the host's answer.
WORD NativeArchitecture() {
  const std::string setting = tillkit::EnvOr("TILLKIT_ARCH", "");
  if (setting.empty()) return tillkit::HostArchitecture();
  WORD architecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  return ParseWord(setting, architecture) ? architecture : PROCESSOR_ARCHITECTURE_UNKNOWN;
}

void FillSystemInfo(LPSYSTEM_INFO info, WORD architecture) {
  // Must come before the assignments: the fields not set below, such as wProcessorRevision, rely
  // on it to be zero.
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = architecture;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  // Decides only the highest application address. An unknown architecture gets the 32-bit limit.
  const bool wide = architecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                    architecture == PROCESSOR_ARCHITECTURE_IA64 ||
                    architecture == PROCESSOR_ARCHITECTURE_ARM64;
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(wide ? static_cast<std::uintptr_t>(0x7FFFFFEFFFFull) : 0x7FFEFFFFu);
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell; callers are still promised at least one processor.
  if (cpus < 1) cpus = 1;
  if (cpus > 64) cpus = 64;
  info->dwNumberOfProcessors = static_cast<DWORD>(cpus);
  // One bit for each processor: 4 give (1 << 4) - 1 = 0xF. For 64 the mask is written directly,
  // because shifting a 64-bit value by 64 is undefined.
  info->dwActiveProcessorMask = cpus >= 64 ? ~std::uintptr_t{0} : ((std::uintptr_t{1} << cpus) - 1);
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      info->dwProcessorType = 586;
      break;  // PROCESSOR_INTEL_PENTIUM
    case PROCESSOR_ARCHITECTURE_IA64: info->dwProcessorType = 2200; break;   // PROCESSOR_INTEL_IA64
    case PROCESSOR_ARCHITECTURE_AMD64: info->dwProcessorType = 8664; break;  // PROCESSOR_AMD_X8664
    default: info->dwProcessorType = 0; break;
  }
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

}  // namespace

// Null pointer, size and setting are checked before anything is written, so a failed call leaves
// the caller's structure as it was and sets the last error.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Version version;
  if (!ReadVersion(version)) {
    SetLastError(ERROR_BAD_ENVIRONMENT);
    return FALSE;
  }
  lpVersionInformation->dwMajorVersion = version.major;
  lpVersionInformation->dwMinorVersion = version.minor;
  lpVersionInformation->dwBuildNumber = version.build;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  // Only a caller that announced 156 bytes has these fields; writing them into the 148-byte
  // structure would run past its end.
  if (size == sizeof(OSVERSIONINFOEXA)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(lpVersionInformation);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (lpSystemInfo) FillSystemInfo(lpSystemInfo, NativeArchitecture());
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (!lpSystemInfo) return;
  // Under WOW64 the 32-bit program sees an x86 machine.
  BOOL wow64 = FALSE;
  // Called directly, not through GetProcAddress, so it also answers when TILLKIT_WOW64 is "none".
  // The flag is then FALSE and the native architecture is reported.
  IsWow64Process(GetCurrentProcess(), &wow64);
  FillSystemInfo(lpSystemInfo, wow64 ? PROCESSOR_ARCHITECTURE_INTEL : NativeArchitecture());
}

// Tries TILLKIT_UILANG, then the locale variables, then US English. A setting of 0 is treated like
// one that does not parse.
LANGID GetUserDefaultUILanguage() {
  WORD language = 0;
  if (ParseWord(tillkit::EnvOr("TILLKIT_UILANG", ""), language) && language != 0) return language;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string locale = tillkit::EnvOr(name, "");
    // The first variable with a value decides, even if its language is unknown: LC_ALL=xx_YY
    // yields 0x0409 without a look at LANG.
    if (!locale.empty()) return tillkit::LanguageOfLocale(locale.c_str());
  }
  return 0x0409;
}

namespace {

// TILLKIT_CLOCK "YYYY-MM-DD HH:MM:SS" (or with a 'T'): the one local time the machine reports.
bool FixedLocalTime(LPSYSTEMTIME out) {
  const std::string text = tillkit::EnvOr("TILLKIT_CLOCK", "");
  if (text.empty()) return false;
  struct tm fields {};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%d%n%H:%M:%S", &fields);
  // The date takes ten characters, so a 'T' separator stands at index 10. The first pattern cannot
  // get past it, and this second parse replaces that result.
  if (text.size() >= 11 && text[10] == 'T')
    end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &fields);
  // strptime returns null on a mismatch, otherwise the first character it did not use. Both are
  // tested, so text after the seconds is refused too.
  if (!end || *end != '\0') {
    static bool told = false;
    if (!told)
      std::fprintf(stderr,
                   "TILLKIT_CLOCK \"%s\" is not \"YYYY-MM-DD HH:MM:SS\"; the real clock is used\n",
                   text.c_str());
    told = true;
    return false;
  }
  // timegm applies no time zone, so the hour stays as written in the setting; mktime could shift
  // it.
  fields.tm_isdst = -1;
  ::timegm(&fields);  // fills in the day of the week
  // struct tm counts years from 1900 and months from 0: June 2000 is held as 100 and 5. Its
  // weekday needs no change, as both structures count from Sunday = 0.
  out->wYear = static_cast<WORD>(fields.tm_year + 1900);
  out->wMonth = static_cast<WORD>(fields.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  out->wDay = static_cast<WORD>(fields.tm_mday);
  out->wHour = static_cast<WORD>(fields.tm_hour);
  out->wMinute = static_cast<WORD>(fields.tm_min);
  out->wSecond = static_cast<WORD>(fields.tm_sec);
  out->wMilliseconds = 0;
  return true;
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  if (FixedLocalTime(lpSystemTime)) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
  lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
  // Whole milliseconds, rounded down: 999999999 ns gives 999, so the field never reaches 1000.
  lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

// nanosleep wants fewer than 1000000000 ns in its second field, hence the split: 1500 ms becomes 1
// s and 500000000 ns.
void Sleep(DWORD dwMilliseconds) {
  struct timespec wait {
    static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L
  };
  // When a signal interrupts the wait, nanosleep stores the time left in the same variable, so the
  // next round sleeps only the remainder. Any other error ends the loop.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

namespace tillkit {

// Strips codeset and modifier, looks for the full name, then for the language alone. A null
// pointer is handled like an empty name.
LANGID LanguageOfLocale(const char* locale) {
  std::string name = locale ? locale : "";
  // language[_territory][.codeset][@modifier]
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return 0x0409;
  struct Entry {
    const char* name;
    LANGID id;
  };
  // Language and territory first; a language alone takes its first entry.
  constexpr Entry kLocales[] = {
      {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404},
      {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
      {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"en_SG", 0x4809}, {"de_DE", 0x0407},
      {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
      {"fr_CH", 0x100C}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"it_IT", 0x0410}, {"ja_JP", 0x0411},
      {"ko_KR", 0x0412}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"pl_PL", 0x0415}, {"pt_BR", 0x0416},
      {"pt_PT", 0x0816}, {"ru_RU", 0x0419}, {"sv_SE", 0x041D}, {"th_TH", 0x041E}, {"tr_TR", 0x041F},
      {"id_ID", 0x0421}, {"uk_UA", 0x0422}, {"vi_VN", 0x042A}, {"ms_MY", 0x043E}, {"ar_SA", 0x0401},
      {"cs_CZ", 0x0405}, {"da_DK", 0x0406}, {"el_GR", 0x0408}, {"fi_FI", 0x040B}, {"he_IL", 0x040D},
      {"hu_HU", 0x040E}, {"nb_NO", 0x0414},
  };
  for (const Entry& e : kLocales) {
    if (name == e.name) return e.id;
  }
  // Reached for a bare language or an unlisted territory: "fr_LU" becomes "fr" and takes fr_FR,
  // 0x040C. The order of the table therefore matters; moving zh_TW above zh_CN would change what
  // "zh" means.
  const std::string language = name.substr(0, name.find('_'));
  for (const Entry& e : kLocales) {
    if (std::string_view(e.name).substr(0, std::string_view(e.name).find('_')) == language)
      return e.id;
  }
  return 0x0409;
}

WORD HostArchitecture() {
  struct utsname host {};
  if (::uname(&host) != 0) return PROCESSOR_ARCHITECTURE_UNKNOWN;
  const std::string machine = host.machine;
  if (machine == "x86_64" || machine == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  // Covers i386 to i686 by leaving the second character open. Other names, such as armv7l, count
  // as unknown.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
    return PROCESSOR_ARCHITECTURE_INTEL;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

}  // namespace tillkit
