// SPDX-License-Identifier: Apache-2.0
#include "nerolf/exerciser/sample_text.h"

#include <locale.h>
#include <time.h>

#include <cstdio>

CString FormatTime(const std::tm& fields, const char* format) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char text[128];
  const std::size_t n = ::strftime_l(text, sizeof text, format, &fields, c_locale);
  return CString(text, n);
}

CString FormatLocalTime(const SYSTEMTIME& time, const char* format) {
  std::tm fields{};
  fields.tm_year = time.wYear - 1900;
  fields.tm_mon = time.wMonth - 1;
  fields.tm_mday = time.wDay;
  fields.tm_wday = time.wDayOfWeek;
  fields.tm_hour = time.wHour;
  fields.tm_min = time.wMinute;
  fields.tm_sec = time.wSecond;
  return FormatTime(fields, format);
}

CString FormatAmount(const char* format, double value) {
  // snprintf answers the length the whole text needs, which can be more than the buffer holds.
  char text[64];
  const int n = std::snprintf(text, sizeof text, format, value);
  if (n <= 0) return CString();
  if (static_cast<std::size_t>(n) < sizeof text) return CString(text, static_cast<std::size_t>(n));
  CString whole(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(whole.data(), whole.size(), format, value);
  whole.resize(static_cast<std::size_t>(n));
  return whole;
}
