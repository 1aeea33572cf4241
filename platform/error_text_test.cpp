// SPDX-License-Identifier: Apache-2.0
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"

namespace {

using tillkit::testing::ScopedEnv;

constexpr DWORD kSystemAllocate =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

std::string Format(DWORD code, DWORD language, DWORD flags = kSystemAllocate) {
  LPSTR buffer = nullptr;
  const DWORD n =
      FormatMessageA(flags, nullptr, code, language, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (n == 0) return "<none>";
  // Copied by the returned length before LocalFree releases the buffer.
  std::string text(buffer, n);
  EXPECT_EQ(LocalFree(buffer), nullptr);
  return text;
}

TEST(FormatMessage, SystemTextInTheUsersLanguage) {
  {
    // 0x0409 is MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US): (1 << 10) | 9. The Chinese 0x0804
    // below is (2 << 10) | 4.
    ScopedEnv ui("TILLKIT_UILANG", "0x0409");
    EXPECT_EQ(Format(ERROR_PRINTER_ALREADY_EXISTS, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)),
              "The printer already exists.\r\n");
    EXPECT_EQ(Format(ERROR_UNKNOWN_PRINTER_DRIVER, 0), "The printer driver is unknown.\r\n");
  }
  ScopedEnv ui("TILLKIT_UILANG", "0x0804");
  EXPECT_EQ(
      Format(ERROR_PRINTER_ALREADY_EXISTS, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)),
      "\xB4\xF2\xD3\xA1\xBB\xFA\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xA1\xA3\r\n");  // 打印机已经存在。
  // An explicit language wins over the user's, which is still Chinese here.
  EXPECT_EQ(Format(ERROR_UNKNOWN_PORT, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            "The specified port is unknown.\r\n");
}

TEST(FormatMessage, EveryCodeTheLayerReturnsHasBothTexts) {
  for (DWORD code : {0,    2,    3,    4,    5,    6,    8,    10,   13,   29,   30,  31,  32,
                     50,   80,   87,   112,  122,  123,  124,  161,  183,  206,  234, 259, 1015,
                     1018, 1796, 1797, 1798, 1801, 1802, 1804, 1805, 1905, 3000, 3001}) {
    EXPECT_TRUE(tillkit::SystemMessageText(code, 0x0409)) << code;
    EXPECT_TRUE(tillkit::SystemMessageText(code, 0x0804)) << code;
    // The texts must differ, so a Chinese lookup that merely fell back to the English text would
    // fail here.
    EXPECT_NE(*tillkit::SystemMessageText(code, 0x0409), *tillkit::SystemMessageText(code, 0x0804))
        << code;
  }
}

TEST(FormatMessage, UnknownCodeAndLanguageFail) {
  EXPECT_EQ(Format(99999, 0), "<none>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // This code has a text, so only the language, 0x0407, can be the cause of the failure.
  EXPECT_EQ(Format(ERROR_ACCESS_DENIED, MAKELANGID(0x07, 0x01)), "<none>");  // German
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  // Without FORMAT_MESSAGE_FROM_SYSTEM the request is refused before any text matters.
  EXPECT_EQ(
      Format(ERROR_ACCESS_DENIED, 0, FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER),
      "<none>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FormatMessage, CallersBufferAndMaximumWidth) {
  ScopedEnv ui("TILLKIT_UILANG", "0x0409");
  // The text has 19 characters and needs 20 bytes with its terminating zero, so 8 are too few.
  char small[8];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small,
                           sizeof small, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char buffer[64];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer,
                           sizeof buffer, nullptr),
            19u);
  EXPECT_STREQ(buffer, "Access is denied.\r\n");
  // The maximum width mask drops the closing "\r\n", leaving 17 of the 19 characters.
  EXPECT_EQ(Format(ERROR_ACCESS_DENIED, 0, kSystemAllocate | FORMAT_MESSAGE_MAX_WIDTH_MASK),
            "Access is denied.");
}

TEST(Errno, MapsToWindowsCodes) {
  EXPECT_EQ(tillkit::ErrorFromErrno(ENOENT), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(tillkit::ErrorFromErrno(EACCES), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(tillkit::ErrorFromErrno(ENOSPC), static_cast<DWORD>(ERROR_DISK_FULL));
  // CopyFileA relies on this mapping when link() finds the destination's name already taken.
  EXPECT_EQ(tillkit::ErrorFromErrno(EEXIST), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(tillkit::ErrorFromErrno(EPIPE), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

}  // namespace
