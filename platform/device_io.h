// SPDX-License-Identifier: Apache-2.0
// Raw device output of the platform layer: CreateFileA on the interface path of a USB printer
// (\\?\usb#vid_...#{28d78fad-...}, see platform/devices/usb_printers.h) opens the printer's device
// node under TILLKIT_DEVROOT (usb/lpN), and WriteFile sends bytes straight to it.
//
// - Without sharing (dwShareMode 0) the device is held exclusively: an open of a device that this or
//   another program holds fails with ERROR_SHARING_VIOLATION (the layer locks the node with flock;
//   usblp itself refuses a second opener with EBUSY, which gives the same error).
// - A path of a printer that is not attached gives ERROR_FILE_NOT_FOUND; other names than interface
//   paths ERROR_PATH_NOT_FOUND (files go through platform/files.h).
// - Nothing blocks for ever: the node is opened non-blocking, and a write waits for the printer to take
//   its bytes at most kDeviceWriteTimeoutMs without any progress (ERROR_TIMEOUT). A printer that goes
//   away during a write (unplugged, taken by another driver) gives ERROR_DEVICE_NOT_CONNECTED.
// - A FIFO may stand in for a printer (tests, tools): it is opened for writing only, and a FIFO that
//   nobody reads is a printer that is not connected (ERROR_DEVICE_NOT_CONNECTED).
//
// Failures return FALSE (or INVALID_HANDLE_VALUE) and leave the Windows error code for GetLastError.
#pragma once

#include "platform/handles.h"
#include "platform/win_types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

namespace tillkit {
// How long a write waits for a printer that takes no bytes at all.
constexpr int kDeviceWriteTimeoutMs = 30000;
}  // namespace tillkit

// Devices exist already: dwCreationDisposition must be OPEN_EXISTING (or OPEN_ALWAYS).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Writes the whole block (no overlapped operation); *lpNumberOfBytesWritten tells how much went out,
// also on failure.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
