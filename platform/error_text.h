// SPDX-License-Identifier: Apache-2.0
// The last-error value of the calling thread and the system's texts for error codes.
//
// Every operation of the layer that fails with a BOOL or handle result leaves its Windows error code
// (winerror.h numbering) here, as Windows does. FormatMessageA gives the system's text of each code
// the layer returns, in English or, for Chinese (PRC), in Chinese as GBK bytes, each ending with
// "\r\n" as Windows' texts do.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>

#include "platform/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_CHINESE = 0x04;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
constexpr WORD SUBLANG_CHINESE_SIMPLIFIED = 0x02;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
  return static_cast<LANGID>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID lang) { return lang & 0x3ff; }
constexpr WORD SUBLANGID(LANGID lang) { return lang >> 10; }

// Only system messages are kept (FORMAT_MESSAGE_FROM_SYSTEM; FROM_HMODULE without a module means the
// system too). The language: 0 or LANG_NEUTRAL with SUBLANG_DEFAULT / SUBLANG_SYS_DEFAULT means the
// user's UI language (GetUserDefaultUILanguage); an explicit English or Chinese (PRC) identifier
// selects that text; any other explicit language fails with ERROR_RESOURCE_LANG_NOT_FOUND. A code
// without a text fails with ERROR_MR_MID_NOT_FOUND. With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is
// really an LPSTR* that receives a buffer to release with LocalFree. Returns the characters stored
// without the terminating zero, 0 on failure.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
HLOCAL LocalAlloc(UINT uFlags, std::size_t uBytes);
// Returns nullptr on success, as Windows does.
HLOCAL LocalFree(HLOCAL hMem);

namespace tillkit {

// Sets the last error together with a sentence (ANSI text) that says more than the system's text of
// the code: what went wrong outside the emulated system, as a CUPS scheduler's answer. Until the
// thread's next SetLastError, FormatMessageA of that code puts the sentence after the system's text,
// so programs that show the system's text of their last error show it too.
void SetLastErrorWithDetail(DWORD code, std::string detail);

// The Windows error code for a Linux errno value.
DWORD ErrorFromErrno(int error);

// The system's text for code in the given language (a language identifier; Chinese (PRC) or
// anything else for English), without any further formatting; nothing when the code has no text.
std::optional<std::string> SystemMessageText(DWORD code, LANGID language);

}  // namespace tillkit
