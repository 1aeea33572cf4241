// SPDX-License-Identifier: Apache-2.0
#include "platform/error_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system_info.h"

namespace {

// Keeps the last error of each thread and turns error codes into text. A failing call stores a
// code through SetLastError, or through SetLastErrorWithDetail when it has a sentence to add.
// FormatMessageA settles the language, fetches the text through SystemMessageText and appends the
// detail if the requested code is still the thread's last error. Code and detail form one state,
// so whoever sets the code also replaces or clears the detail. ErrorFromErrno only translates and
// leaves that state alone.
thread_local DWORD t_last_error = ERROR_SUCCESS;
// A sentence saying more about the last error than its system text (empty: none).
thread_local std::string t_last_error_detail;

// The system's texts of the codes the layer returns: English, and Chinese (PRC) as GBK bytes.
struct MessageText {
  DWORD code;
  const char* english;
  // GBK bytes, handed out without conversion; lengths computed from this text count bytes, not
  // characters.
  const char* chinese;
};

// Texts are stored without a line break, because FormatMessageA decides whether to add one. A hex
// escape swallows every hex digit after it, so plain text beginning with a digit or a letter from
// A to F must start a new literal when it follows an escape.
constexpr MessageText kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.",
     "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6\xCD\xEA\xB3\xC9\xA1\xA3"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.",
     "\xCF\xB5\xCD\xB3\xD5\xD2\xB2\xBB\xB5\xBD\xD6\xB8\xB6\xA8\xB5\xC4\xCE\xC4\xBC\xFE\xA1\xA3"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.",
     "\xCF\xB5\xCD\xB3\xD5\xD2\xB2\xBB\xB5\xBD\xD6\xB8\xB6\xA8\xB5\xC4\xC2\xB7\xBE\xB6\xA1\xA3"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.",
     "\xCF\xB5\xCD\xB3\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xA1\xA3"},
    {ERROR_ACCESS_DENIED, "Access is denied.", "\xBE\xDC\xBE\xF8\xB7\xC3\xCE\xCA\xA1\xA3"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.", "\xBE\xE4\xB1\xFA\xCE\xDE\xD0\xA7\xA1\xA3"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.",
     "\xB4\xE6\xB4\xA2\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3\xA3\xAC\xCE\xDE\xB7\xA8\xB4\xA6\xC0\xED\xB4\xCB\xC3\xFC"
     "\xC1\xEE\xA1\xA3"},
    {ERROR_BAD_ENVIRONMENT, "The environment is incorrect.",
     "\xBB\xB7\xBE\xB3\xB2\xBB\xD5\xFD\xC8\xB7\xA1\xA3"},
    {ERROR_INVALID_DATA, "The data is invalid.", "\xCA\xFD\xBE\xDD\xCE\xDE\xD0\xA7\xA1\xA3"},
    {ERROR_NOT_READY, "The device is not ready.",
     "\xC9\xE8\xB1\xB8\xCE\xB4\xBE\xCD\xD0\xF7\xA1\xA3"},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device.",
     "\xCF\xB5\xCD\xB3\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xD6\xB8\xB6\xA8\xB5\xC4\xC9\xE8\xB1\xB8\xA1\xA3"},
    {ERROR_READ_FAULT, "The system cannot read from the specified device.",
     "\xCF\xB5\xCD\xB3\xCE\xDE\xB7\xA8\xB4\xD3\xD6\xB8\xB6\xA8\xB5\xC4\xC9\xE8\xB1\xB8\xC9\xCF\xB6\xC1\xC8\xA1"
     "\xA1\xA3"},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.",
     "\xC1\xAC\xB5\xBD\xCF\xB5\xCD\xB3\xC9\xCF\xB5\xC4\xC9\xE8\xB1\xB8\xC3\xBB\xD3\xD0\xB7\xA2\xBB\xD3\xD7\xF7"
     "\xD3\xC3\xA1\xA3"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.",
     "\xC1\xED\xD2\xBB\xB8\xF6\xB3\xCC\xD0\xF2\xD5\xFD\xD4\xDA\xCA\xB9\xD3\xC3\xB4\xCB\xCE\xC4\xBC\xFE\xA3\xAC"
     "\xBD\xF8\xB3\xCC\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA\xA1\xA3"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.",
     "\xB2\xBB\xD6\xA7\xB3\xD6\xB8\xC3\xC7\xEB\xC7\xF3\xA1\xA3"},
    {ERROR_FILE_EXISTS, "The file exists.", "\xCE\xC4\xBC\xFE\xB4\xE6\xD4\xDA\xA1\xA3"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.",
     "\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA1\xA3"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.",
     "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3\xA1\xA3"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.",
     "\xB4\xAB\xB5\xDD\xB8\xF8\xCF\xB5\xCD\xB3\xB5\xF7\xD3\xC3\xB5\xC4\xCA\xFD\xBE\xDD\xC7\xF8\xD3\xF2\xCC\xAB"
     "\xD0\xA1\xA1\xA3"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.",
     "\xCE\xC4\xBC\xFE\xC3\xFB\xA1\xA2\xC4\xBF\xC2\xBC\xC3\xFB\xBB\xF2\xBE\xED\xB1\xEA\xD3\xEF\xB7\xA8\xB2\xBB"
     "\xD5\xFD\xC8\xB7\xA1\xA3"},
    {ERROR_INVALID_LEVEL, "The system call level is not correct.",
     "\xCF\xB5\xCD\xB3\xB5\xF7\xD3\xC3\xBC\xB6\xB1\xF0\xB2\xBB\xD5\xFD\xC8\xB7\xA1\xA3"},
    {ERROR_BAD_PATHNAME, "The specified path is invalid.",
     "\xD6\xB8\xB6\xA8\xB5\xC4\xC2\xB7\xBE\xB6\xCE\xDE\xD0\xA7\xA1\xA3"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.",
     "\xB5\xB1\xCE\xC4\xBC\xFE\xD2\xD1\xB4\xE6\xD4\xDA\xCA\xB1\xA3\xAC\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xB8\xC3"
     "\xCE\xC4\xBC\xFE\xA1\xA3"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.",
     "\xCE\xC4\xBC\xFE\xC3\xFB\xBB\xF2\xC0\xA9\xD5\xB9\xC3\xFB\xCC\xAB\xB3\xA4\xA1\xA3"},
    {ERROR_MORE_DATA, "More data is available.",
     "\xB8\xFC\xB6\xE0\xCA\xFD\xBE\xDD\xBF\xC9\xD3\xC3\xA1\xA3"},
    {ERROR_NO_MORE_ITEMS, "No more data is available.",
     "\xC3\xBB\xD3\xD0\xBF\xC9\xD3\xC3\xB5\xC4\xCA\xFD\xBE\xDD\xC1\xCB\xA1\xA3"},
    {ERROR_REGISTRY_CORRUPT,
     "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or "
     "the system's memory image of the file is corrupted, or the file could not be recovered because the "
     "alternate copy or log was absent or corrupted.",
     "\xD7\xA2\xB2\xE1\xB1\xED\xD2\xD1\xCB\xF0\xBB\xB5\xA1\xA3\xB0\xFC\xBA\xAC\xD7\xA2\xB2\xE1\xB1\xED\xCA\xFD"
     "\xBE\xDD\xB5\xC4\xC4\xB3\xB8\xF6\xCE\xC4\xBC\xFE\xBD\xE1\xB9\xB9\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC\xBB\xF2"
     "\xCF\xB5\xCD\xB3\xB5\xC4\xCE\xC4\xBC\xFE\xC4\xDA\xB4\xE6\xD3\xB3\xCF\xF1\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC"
     "\xBB\xF2\xD2\xF2\xCE\xAA\xCC\xE6\xB4\xFA\xB8\xB1\xB1\xBE\xA1\xA2\xC8\xD5\xD6\xBE\xC8\xB1\xC9\xD9\xBB\xF2"
     "\xCB\xF0\xBB\xB5\xB6\xF8\xCE\xDE\xB7\xA8\xBB\xD6\xB8\xB4\xCE\xC4\xBC\xFE\xA1\xA3"},
    {ERROR_KEY_DELETED,
     "Illegal operation attempted on a registry key that has been marked for deletion.",
     "\xCA\xD4\xCD\xBC\xD4\xDA\xB1\xEA\xBC\xC7\xCE\xAA\xC9\xBE\xB3\xFD\xB5\xC4\xD7\xA2\xB2\xE1\xB1\xED\xCF\xEE"
     "\xC9\xCF\xBD\xF8\xD0\xD0\xB7\xC7\xB7\xA8\xB2\xD9\xD7\xF7\xA1\xA3"},
    {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable.",
     "RPC \xB7\xFE\xCE\xF1\xC6\xF7\xB2\xBB\xBF\xC9\xD3\xC3\xA1\xA3"},
    {ERROR_NO_ASSOCIATION,
     "No application is associated with the specified file for this operation.",
     "\xC3\xBB\xD3\xD0\xD3\xA6\xD3\xC3\xB3\xCC\xD0\xF2\xD3\xEB\xB4\xCB\xB2\xD9\xD7\xF7\xB5\xC4\xD6\xB8\xB6\xA8"
     "\xCE\xC4\xBC\xFE\xD3\xD0\xB9\xD8\xC1\xAA\xA1\xA3"},
    {ERROR_UNKNOWN_PORT, "The specified port is unknown.",
     "\xD6\xB8\xB6\xA8\xB5\xC4\xB6\xCB\xBF\xDA\xCE\xB4\xD6\xAA\xA1\xA3"},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "The printer driver is unknown.",
     "\xB4\xF2\xD3\xA1\xBB\xFA\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2\xCE\xB4\xD6\xAA\xA1\xA3"},
    {ERROR_UNKNOWN_PRINTPROCESSOR, "The print processor is unknown.",
     "\xB4\xF2\xD3\xA1\xB4\xA6\xC0\xED\xC6\xF7\xCE\xB4\xD6\xAA\xA1\xA3"},
    {ERROR_INVALID_PRINTER_NAME, "The printer name is invalid.",
     "\xB4\xF2\xD3\xA1\xBB\xFA\xC3\xFB\xCE\xDE\xD0\xA7\xA1\xA3"},
    {ERROR_PRINTER_ALREADY_EXISTS, "The printer already exists.",
     "\xB4\xF2\xD3\xA1\xBB\xFA\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xA1\xA3"},
    {ERROR_INVALID_DATATYPE, "The specified datatype is invalid.",
     "\xD6\xB8\xB6\xA8\xB5\xC4\xCA\xFD\xBE\xDD\xC0\xE0\xD0\xCD\xCE\xDE\xD0\xA7\xA1\xA3"},
    {ERROR_INVALID_ENVIRONMENT, "The environment specified is invalid.",
     "\xD6\xB8\xB6\xA8\xB5\xC4\xBB\xB7\xBE\xB3\xCE\xDE\xD0\xA7\xA1\xA3"},
    {ERROR_PRINTER_DELETED, "The specified printer has been deleted.",
     "\xD6\xB8\xB6\xA8\xB5\xC4\xB4\xF2\xD3\xA1\xBB\xFA\xD2\xD1\xB1\xBB\xC9\xBE\xB3\xFD\xA1\xA3"},
    {ERROR_UNKNOWN_PRINT_MONITOR, "The specified print monitor is unknown.",
     "\xD6\xB8\xB6\xA8\xB5\xC4\xB4\xF2\xD3\xA1\xBC\xE0\xCA\xD3\xC6\xF7\xCE\xB4\xD6\xAA\xA1\xA3"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.",
     "\xC9\xE8\xB1\xB8\xCE\xB4\xC1\xAC\xBD\xD3\xA1\xA3"},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired.",
     "\xB4\xCB\xB2\xD9\xD7\xF7\xB7\xB5\xBB\xD8\xA3\xAC\xD2\xF2\xCE\xAA\xB3\xAC\xCA\xB1\xC6\xDA\xCF\xDE\xD2\xD1"
     "\xB9\xFD\xA1\xA3"},
    {ERROR_INVALID_USER_BUFFER,
     "The supplied user buffer is not valid for the requested operation.",
     "\xCC\xE1\xB9\xA9\xB5\xC4\xD3\xC3\xBB\xA7\xBB\xBA\xB3\xE5\xC7\xF8\xB6\xD4\xC7\xEB\xC7\xF3\xB5\xC4\xB2\xD9"
     "\xD7\xF7\xCE\xDE\xD0\xA7\xA1\xA3"},
    {ERROR_PRINTER_DRIVER_IN_USE, "The specified printer driver is currently in use.",
     "\xD6\xB8\xB6\xA8\xB5\xC4\xB4\xF2\xD3\xA1\xBB\xFA\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2\xB5\xB1\xC7\xB0\xD5\xFD"
     "\xD4\xDA\xCA\xB9\xD3\xC3\xA1\xA3"},
};

// A LANGID holds the primary language in its low 10 bits and the sublanguage above them: 0x0804 is
// primary 4 with sublanguage 2 and matches, while 0x0404 has sublanguage 1 and does not.
bool IsChinesePrc(LANGID language) {
  return PRIMARYLANGID(language) == LANG_CHINESE &&
         SUBLANGID(language) == SUBLANG_CHINESE_SIMPLIFIED;
}

// The language a FormatMessageA request asks for, or nothing for a language the system has no texts in.
std::optional<LANGID> RequestedLanguage(DWORD language_id) {
  const auto language = static_cast<LANGID>(language_id);
  // Larger values are refused rather than used truncated: 0x10409 would otherwise pass as 0x0409,
  // which is English.
  if (language_id > 0xffff) return std::nullopt;
  // A neutral request takes the user's interface language without checking it against the two text
  // languages; SystemMessageText answers in English for whatever is not Chinese (PRC).
  if (PRIMARYLANGID(language) == LANG_NEUTRAL) return GetUserDefaultUILanguage();
  if (PRIMARYLANGID(language) == LANG_ENGLISH || IsChinesePrc(language)) return language;
  return std::nullopt;
}

}  // namespace

DWORD GetLastError() { return t_last_error; }
// Clearing the detail keeps a sentence about an earlier failure from being attached to this code,
// even when the same code is set again.
void SetLastError(DWORD dwErrCode) {
  t_last_error = dwErrCode;
  t_last_error_detail.clear();
}

// A request for zero bytes gets one byte, since malloc and calloc may return null for size zero
// and that would be taken for exhausted memory. The last error changes only on failure.
HLOCAL LocalAlloc(UINT uFlags, std::size_t uBytes) {
  void* memory = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1)
                                          : std::malloc(uBytes ? uBytes : 1);
  if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

// Releases what LocalAlloc returned, including the buffers FormatMessageA allocates. Null is
// accepted, as free ignores it, and the result is null in every case.
HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

// Returns the length of the text in bytes without its NUL, or 0 with the last error set. Inserts
// are not substituted: the argument list is ignored and the text is copied as it stands. A failure
// replaces the thread's last error and so also drops its detail.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list*) {
  // A module request with a null source is answered from the system's texts as well; one that
  // names a module is refused below unless the system flag is also set.
  const bool from_system = (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) ||
                           ((dwFlags & FORMAT_MESSAGE_FROM_HMODULE) && lpSource == nullptr);
  if (!from_system || (dwFlags & FORMAT_MESSAGE_FROM_STRING) || !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The language is settled before the code is looked up, so an unsupported language is reported
  // as such even when the code is unknown too.
  const auto language = RequestedLanguage(dwLanguageId);
  if (!language) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  // This is a copy of the table's text, so the additions below do not alter the table.
  auto text = tillkit::SystemMessageText(dwMessageId, *language);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // The last error's own detail follows the text of its code.
  if (dwMessageId == t_last_error && !t_last_error_detail.empty())
    *text += " " + t_last_error_detail;
  // Messages end with a line break, which a maximum width of FORMAT_MESSAGE_MAX_WIDTH_MASK drops.
  if ((dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK) != FORMAT_MESSAGE_MAX_WIDTH_MASK) *text += "\r\n";
  // Measured after the detail and the line break are added: "Access is denied." has 17 bytes, and
  // 19 with its line break.
  const auto length = static_cast<DWORD>(text->size());
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // When allocating, nSize is a minimum and not a limit: for 19 bytes of text, nSize 0 gives 20
    // bytes and nSize 64 gives 64.
    const std::size_t size = std::max<std::size_t>(length + 1, nSize);
    auto* memory = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, size));
    // LocalAlloc has already set the last error.
    if (!memory) return 0;
    // The buffer is zeroed and at least one byte longer: the text ends in its NUL.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(memory, text->data(), length);
    *reinterpret_cast<LPSTR*>(lpBuffer) = memory;
    // In this mode lpBuffer is really the address of the caller's pointer, which now holds the new
    // memory; the caller owns it and releases it with LocalFree.
    return length;
  }
  // The NUL needs room too: 19 bytes of text fail with nSize 19 and fit with 20. On failure
  // nothing is written to the buffer, not even a shortened text.
  if (nSize < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpBuffer, text->data(), length);
  lpBuffer[length] = '\0';
  return length;
}

namespace tillkit {

// The detail lasts until this thread next sets an error, and FormatMessageA shows it only for this
// same code. Other threads do not see it.
void SetLastErrorWithDetail(DWORD code, std::string detail) {
  t_last_error = code;
  t_last_error_detail = std::move(detail);
}

// Takes the errno value as an argument, so a caller can save it before cleanup calls overwrite it.
// Several values share one code, so the mapping cannot be reversed.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // EIO does not tell a read from a write; it gives the write fault here, and ERROR_READ_FAULT
    // never comes out of this function.
    case EIO: return ERROR_WRITE_FAULT;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    // Values not listed above end here, and the original number is lost to the caller.
    default: return ERROR_GEN_FAILURE;
  }
}

// Gives the bare text, without line break or detail, or nothing for a code the table lacks.
// Languages other than Chinese (PRC) get English, so a caller that must refuse a language has to
// do so beforehand, as FormatMessageA does.
std::optional<std::string> SystemMessageText(DWORD code, LANGID language) {
  for (const MessageText& message : kMessages) {
    if (message.code == code)
      return std::string(IsChinesePrc(language) ? message.chinese : message.english);
  }
  return std::nullopt;
}

}  // namespace tillkit
