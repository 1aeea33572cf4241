// SPDX-License-Identifier: Apache-2.0
// Text pieces the sample documents share: ESC-led OPOS escape sequences, local times formatted by the
// C rules with the C locale's English names, and amounts.
#pragma once

#include <ctime>
#include <string>

#include "platform/dialog/dialog.h"
#include "platform/system_info.h"

// ESC followed by the sequence's text: Esc("|cA") is "\x1b|cA".
inline CString Esc(const char* sequence) { return CString("\x1b") + sequence; }

// strftime with the C locale, whatever locale the program runs in (the GUI host sets the user's).
CString FormatTime(const std::tm& fields, const char* format);
// The local time as GetLocalTime reports it, formatted as above.
CString FormatLocalTime(const SYSTEMTIME& time, const char* format);
// A number formatted by a printf format with one double ("$%.2f", "       %.2f").
CString FormatAmount(const char* format, double value);
