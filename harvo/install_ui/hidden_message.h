// SPDX-License-Identifier: Apache-2.0
// The message shown after five double-clicks on the install dialog's recommendation: a fixed 52-byte
// text kept scrambled in the program (each byte combined by exclusive-or with one byte of a 3-byte key,
// in turn), so that it is not found by reading the program file. It protects nothing: the key is no
// secret, only the means of the scrambling.
#pragma once

#include <string>

// The double-clicks that show the message.
inline constexpr int kHiddenMessageClicks = 5;

// The text, rebuilt from its scrambled bytes.
std::string HiddenMessageText();
