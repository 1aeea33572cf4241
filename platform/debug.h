// SPDX-License-Identifier: Apache-2.0
// The debugger output of the emulated Windows: a trace sink. OutputDebugStringA appends its text,
// bytes unchanged (GBK), to the file named by TILLKIT_DEBUG; without that variable the text goes
// nowhere, as on Windows without a debugger. Each call is one append, so lines of several processes
// do not interleave within a call.
#pragma once

#include "platform/win_types.h"

void OutputDebugStringA(LPCSTR lpOutputString);
