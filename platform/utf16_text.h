// SPDX-License-Identifier: Apache-2.0
// UTF-16LE bytes, as registry scripts of version 5.00 hold their text, to and from UTF-8; UTF-16
// code units (a BSTR's text) to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tillkit {

// UTF-16LE to UTF-8; on bad input (odd size, unpaired surrogate) nullopt and *bad_unit the index of
// the code unit where it went wrong.
std::optional<std::string> Utf16leToUtf8(std::string_view bytes, std::size_t* bad_unit = nullptr);

// What becomes of a surrogate without its partner in UTF-16 code units.
enum class LoneSurrogate {
  kReplace,  // U+FFFD
  kKeep,     // its own 3-byte form, which is no valid UTF-8: for a caller that refuses it later
};

// UTF-16 code units (a BSTR's text) to UTF-8, each lone surrogate as `lone` says.
std::string Utf16ToUtf8(std::u16string_view units, LoneSurrogate lone);

// Appends the UTF-8 form of one code point (a lone surrogate gets the 3-byte form, which is no valid
// UTF-8: callers that keep it do so on purpose).
void AppendUtf8(std::string& out, std::uint32_t code_point);

// Valid UTF-8 (as the converters give it) to UTF-16LE.
std::string Utf8ToUtf16le(std::string_view text);

}  // namespace tillkit
