// SPDX-License-Identifier: Apache-2.0
// The layer's ANSI code page is GBK (936): every "A" operation takes and returns GBK bytes. Text is
// converted only where it meets a person (widgets, the terminal, the script transcript).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tillkit {

// GBK bytes to UTF-8; a byte sequence that is no GBK character becomes U+FFFD.
std::string AnsiToUtf8(std::string_view gbk);
// UTF-8 to GBK bytes; nullopt when the text holds a character GBK cannot represent (or bad UTF-8).
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);
// UTF-8 to GBK bytes, each character GBK cannot represent (or bad UTF-8 character) becoming '?', as
// text typed into a window does.
std::string Utf8ToAnsiLossy(std::string_view utf8);

// UTF-8 to the character set iconv knows as `charset` ("CP437", "BIG5"); nullopt when iconv has no
// such set, the text is not UTF-8, or it holds a character the set cannot represent.
std::optional<std::string> Utf8ToCharset(std::string_view utf8, const std::string& charset);

// The byte ranges of a GBK double-byte character. Code that walks GBK text byte by byte uses them to
// keep a character's second byte, which may be a backslash or an ASCII letter, with its lead byte.
inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsGbkTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// How many bytes the character at s[i] (i < s.size()) takes when GBK text is walked without looking
// at the second byte: 2 for a lead byte with a byte after it, 1 otherwise (a lead byte that ends the
// text stands alone). Names and paths are walked this way so that a second byte 0x5C is never taken
// for a backslash.
inline std::size_t GbkCharacterLength(std::string_view s, std::size_t i) {
  return IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

}  // namespace tillkit
