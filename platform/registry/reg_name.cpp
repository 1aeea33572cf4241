// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/reg_name.h"

#include <algorithm>

namespace tillkit::registry {
namespace {

// Folds and compares registry names held as GBK bytes. Only a to z change, and each function walks
// the text so that the second byte of a pair is never folded. FoldName makes a copy, while
// CompareFolded and NamesEqual fold byte by byte as they go.
char Upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (GbkCharacterLength(out, i) == 2) {
      ++i;  // the second byte stays as it is
    } else {
      out[i] = Upper(static_cast<unsigned char>(out[i]));
    }
  }
  return out;
}

int CompareFolded(std::string_view folded, std::string_view raw) {
  const std::size_t n = std::min(folded.size(), raw.size());
  bool second_byte = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = static_cast<unsigned char>(raw[i]);
    const auto f = static_cast<unsigned char>(folded[i]);
    const auto folded_r = static_cast<unsigned char>(second_byte ? r : Upper(r));
    // Set after r is folded, since it describes the next byte: in B4 61 the 61 stays, where a lone
    // 61 would become 41.
    second_byte = !second_byte && IsGbkLeadByte(r);
    if (f != folded_r) return f < folded_r ? -1 : 1;
  }
  return folded.size() == raw.size() ? 0 : (folded.size() < raw.size() ? -1 : 1);
}

bool NamesEqual(std::string_view a, std::string_view b) {
  // Equal sizes let b be read at the positions found in a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (GbkCharacterLength(a, i) == 2) {
      // A double-byte character matches only byte for byte.
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (Upper(ca) != Upper(cb)) {
      return false;
    }
  }
  return true;
}

}  // namespace tillkit::registry
