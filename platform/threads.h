// SPDX-License-Identifier: Apache-2.0
// Threads of the platform layer (kernel32-shaped): CreateThread starts a thread at once, whose handle
// (handles.h) can be waited for and closed; closing the handle leaves the thread running.
//
// A Windows process ends its other threads when its main thread ends; a program of the kit should
// instead let the threads it started finish their work (a banner half written to a printer is lost
// paper): WaitForLayerThreads waits for every thread the layer started.
#pragma once

#include "platform/handles.h"
#include "platform/win_types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);
using SIZE_T = std::size_t;

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// dwStackSize 0 is the default size; CREATE_SUSPENDED is not supported (ERROR_INVALID_PARAMETER).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
// Waits for a thread to end: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that is no thread.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

namespace tillkit {
// Starts a thread of the layer's own (counted by WaitForLayerThreads) running `work`.
bool StartLayerThread(void (*work)(void*), void* argument);
// Waits until every thread started by CreateThread or StartLayerThread has ended, at most timeout_ms
// (INFINITE: no limit); true when none runs any more.
bool WaitForLayerThreads(DWORD timeout_ms = INFINITE);
}  // namespace tillkit
