// SPDX-License-Identifier: Apache-2.0
#include "printd/trust/base64.h"

#include <cstdint>

namespace printd {
namespace {

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int sextets = 0;  // of the current group of four
  int padding = 0;  // '=' seen so far
  for (const char c : text) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = SextetOf(c);
    if (value < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++sextets == 4) {
      bytes += static_cast<char>(bits >> 16);
      bytes += static_cast<char>(bits >> 8);
      bytes += static_cast<char>(bits);
      bits = 0;
      sextets = 0;
    }
  }
  // Two or three characters left are one or two bytes; '=' only fills the group up to four.
  if (sextets == 1 || (padding > 0 && (sextets < 2 || sextets + padding != 4))) return std::nullopt;
  if (sextets == 2) {
    bytes += static_cast<char>(bits >> 4);
  } else if (sextets == 3) {
    bytes += static_cast<char>(bits >> 10);
    bytes += static_cast<char>(bits >> 2);
  }
  return bytes;
}

}  // namespace printd
