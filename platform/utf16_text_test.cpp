// SPDX-License-Identifier: Apache-2.0
#include "platform/utf16_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tillkit {
namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Characters of every length, a pair of surrogates among them, go both ways unchanged; input that is
// no UTF-16LE names the code unit where it goes wrong.
TEST(Utf16Text, ConvertsBothWaysAndNamesTheBadUnit) {
  const std::string utf8 = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // A é 中 😀
  const std::string utf16 = Bytes({0x41, 0, 0xE9, 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE});
  EXPECT_EQ(Utf8ToUtf16le(utf8), utf16);
  EXPECT_EQ(Utf16leToUtf8(utf16), utf8);

  struct Case {
    const char* what;
    std::string bytes;
    std::size_t bad_unit;
  } cases[] = {
      {"lone high surrogate", Bytes({0x41, 0, 0x3D, 0xD8, 0x41, 0}), 1},
      {"lone low surrogate", Bytes({0x00, 0xDE}), 0},
      {"high surrogate at the end", Bytes({0x41, 0, 0x42, 0, 0x3D, 0xD8}), 2},
      {"odd number of bytes", Bytes({0x41, 0, 0x42}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t bad = 99;
    EXPECT_EQ(Utf16leToUtf8(c.bytes, &bad), std::nullopt);
    EXPECT_EQ(bad, c.bad_unit);
  }
}

// Code units of a BSTR: a pair makes one character; a surrogate alone becomes U+FFFD, or keeps its
// own 3-byte form for a caller that refuses it later, never joining the unit after it.
TEST(Utf16Text, CodeUnitsWithLoneSurrogates) {
  const struct {
    std::u16string units;
    std::string replaced, kept;
  } cases[] = {
      {u"A\u00E9\u4E2D\xD83D\xDE00", "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
       "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {u"a\xD83D"
       u"b",
       "a\xEF\xBF\xBD"
       "b",
       "a\xED\xA0\xBD"
       "b"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xED\xB8\x80\xED\xA0\xBD"},  // the wrong way round
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.units, LoneSurrogate::kReplace), c.replaced);
    EXPECT_EQ(Utf16ToUtf8(c.units, LoneSurrogate::kKeep), c.kept);
  }
}

}  // namespace
}  // namespace tillkit
