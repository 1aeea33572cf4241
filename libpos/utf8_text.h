// SPDX-License-Identifier: Apache-2.0
// The library's text edge: applications hand in UTF-8, the controls take UTF-16 and print in the
// ANSI code page (GBK). Bad UTF-8 and characters GBK cannot hold are found here, with words that
// say which and where, before anything reaches the printer (the control alone would print '?').
#pragma once

#include <string>
#include <string_view>

namespace tillkit::pos {

// UTF-8 to UTF-16; false with `reason` set when the bytes are no UTF-8 (a stray continuation byte,
// a cut-off sequence, an overlong form, a surrogate or a value beyond U+10FFFF).
bool Utf8ToUtf16(std::string_view utf8, std::u16string& out, std::string& reason);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Whether every character of valid UTF-8 text has a GBK form; false with `reason` naming the first
// that has none ("U+20AC '€' at byte 6").
bool PrintableInGbk(std::string_view utf8, std::string& reason);

}  // namespace tillkit::pos
