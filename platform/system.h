// SPDX-License-Identifier: Apache-2.0
// System information and module look-up of the platform layer.
//
// The process runs as a 32-bit program of the emulated Windows. TILLKIT_WOW64 says what IsWow64Process
// finds: "1" the program runs under WOW64, "0" it does not, "none" the function does not exist (an
// older Windows). Unset, it follows the host: under WOW64 on a 64-bit host.
#pragma once

#include "platform/win_types.h"

HMODULE GetModuleHandleA(LPCSTR lpModuleName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
HANDLE GetCurrentProcess();
BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);
using LPFN_ISWOW64PROCESS = BOOL (*)(HANDLE, PBOOL);
