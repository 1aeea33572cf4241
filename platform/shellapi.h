// SPDX-License-Identifier: Apache-2.0
// The shell's program start of the emulated Windows (shell32-shaped).
//
// ShellExecuteA starts a program: lpFile is a Windows path (win_path.h); a bare name ("rundll32.exe")
// is looked for in the running program's own folder, then in the current folder, then in the folders
// of PATH, without regard to case, and with ".exe" added when it has no extension. lpParameters is
// split into the argument vector by Windows rules (shell/command_line.h) and the program is executed
// directly: nothing passes through a shell. The arguments reach the program as UTF-8, as Linux
// programs take them (the kit's programs turn them back into the ANSI code page). lpDirectory, a
// Windows path, is the started program's working folder (null or empty: the caller's). The started
// process is detached: nobody waits for it.
//
// The dialog framework's host decides whether the program really starts (the script host records
// the start in its transcript; see script_host.h). Returns a value above 32 on success, else one of
// the SE_ERR codes (and the Windows error code for GetLastError): SE_ERR_FNF no such program,
// SE_ERR_PNF no such folder, SE_ERR_ACCESSDENIED not allowed, SE_ERR_NOASSOC a verb other than
// "open" or a file that is not a program.
#pragma once

#include "platform/win_user.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);
