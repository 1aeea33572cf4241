// SPDX-License-Identifier: Apache-2.0
// File operations of the emulated Windows on Windows-style paths (see win_path.h): each path goes
// through tillkit::TranslateWindowsPath, so names match without regard to case as on Windows.
// Failures return FALSE and leave the Windows error code for GetLastError (error_text.h).
#pragma once

#include "platform/win_types.h"

// Copies a file's bytes and permission bits. With bFailIfExists an existing destination is refused
// (ERROR_FILE_EXISTS); otherwise it is replaced. The destination appears whole or not at all (the
// copy is written beside it and renamed). A missing source gives ERROR_FILE_NOT_FOUND (or
// ERROR_PATH_NOT_FOUND when its folder is missing); a source that is a folder, or a destination that
// is one, ERROR_ACCESS_DENIED; the same file as source and destination ERROR_SHARING_VIOLATION.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);

// Deletes a file; a missing one gives ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder is
// missing), a folder ERROR_ACCESS_DENIED.
BOOL DeleteFileA(LPCSTR lpFileName);

// The current folder of the process, as a path the file operations take (in GBK, like every name). Returns its length without
// the terminating zero when it fits in nBufferLength characters (terminating zero included); otherwise
// the buffer is left alone and the size needed (with the terminating zero) is returned. 0 on failure.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
