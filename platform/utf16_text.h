// SPDX-License-Identifier: Apache-2.0
// UTF-16LE bytes, as registry scripts of version 5.00 hold their text, to and from UTF-8.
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

// Appends the UTF-8 form of one code point (a lone surrogate gets the 3-byte form, which is no valid
// UTF-8: callers that keep it do so on purpose).
void AppendUtf8(std::string& out, std::uint32_t code_point);

// Valid UTF-8 (as the converters give it) to UTF-16LE.
std::string Utf8ToUtf16le(std::string_view text);

}  // namespace tillkit
