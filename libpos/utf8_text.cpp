// SPDX-License-Identifier: Apache-2.0
#include "libpos/utf8_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/ansi_text.h"
#include "platform/utf16_text.h"

namespace tillkit::pos {
namespace {

// The length of the UTF-8 character starting at `at` and its value; 0 when it is malformed.
std::size_t DecodeOne(std::string_view s, std::size_t at, std::uint32_t& value) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and the
  // comparisons and shifts would go wrong.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  std::uint32_t min;
  if (lead < 0x80) {
    value = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    // `min` is the smallest value that needs this length. It exposes overlong forms: 0xC0 0xAF
    // decodes to 0x2F, below 0x80.
    min = 0x80;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to at + length - 1.
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: 0xE2 0x98 0x95 goes from 0x2 to 0x98 to 0x2615.
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  return length;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  // `digits` is a minimum, so U+1F642 keeps its five digits when four are asked for.
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

// On failure `out` keeps the characters before the bad byte, so use it only after true. `reason`
// is written only on failure.
bool Utf8ToUtf16(std::string_view utf8, std::u16string& out, std::string& reason) {
  out.clear();
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t c;
    const std::size_t length = DecodeOne(utf8, at, c);
    if (length == 0) {
      reason = "the text is not UTF-8: byte " + std::to_string(at) + " (0x" +
               Hex(static_cast<unsigned char>(utf8[at]), 2) + ") starts no valid character";
      return false;
    }
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F642 less 0x10000 is 0xF642; its upper bits give 0xD83D and its low ten bits 0xDE42.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    at += length;
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return tillkit::Utf16ToUtf8(utf16, tillkit::LoneSurrogate::kReplace);
}

bool PrintableInGbk(std::string_view utf8, std::string& reason) {
  // Converting the whole text settles the normal case; the walk below only serves to word the
  // reason.
  if (tillkit::Utf8ToAnsi(utf8)) return true;
  // Something has no GBK form: find the first such character for the reason.
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t c;
    const std::size_t length = DecodeOne(utf8, at, c);
    if (length == 0) {
      reason = "the text is not UTF-8 at byte " + std::to_string(at);
      return false;
    }
    const std::string_view character = utf8.substr(at, length);
    if (!tillkit::Utf8ToAnsi(character)) {
      reason = "the printer's code page (GBK) has no U+" + Hex(c, 4) + " '" +
               std::string(character) + "' (byte " + std::to_string(at) + " of the text)";
      return false;
    }
    at += length;
  }
  // Reached when each character converts alone although the whole text did not.
  reason = "the text cannot be converted to the printer's code page (GBK)";
  return false;
}

}  // namespace tillkit::pos
