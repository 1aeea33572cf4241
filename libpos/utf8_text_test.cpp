// SPDX-License-Identifier: Apache-2.0
// The text edge: which bytes are UTF-8, what survives the trip to UTF-16 and back, and which
// characters the printer's code page (GBK) lacks, named in the reason.
#include "libpos/utf8_text.h"

#include <gtest/gtest.h>

namespace tillkit::pos {
namespace {

TEST(Utf8Text, ValidTextRoundTrips) {
  for (const char* text :
       {"", "Coffee 2.50\n", "Caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x99\x82 x",
        "\x1b|bCbold\x1b|N", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"}) {
    std::u16string wide;
    std::string reason;
    ASSERT_TRUE(Utf8ToUtf16(text, wide, reason)) << text << ": " << reason;
    EXPECT_EQ(Utf16ToUtf8(wide), text);
  }
  std::u16string wide;
  std::string reason;
  ASSERT_TRUE(Utf8ToUtf16("\xF0\x9F\x99\x82", wide, reason));
  EXPECT_EQ(wide, u"\U0001F642") << "a surrogate pair beyond the BMP";
}

TEST(Utf8Text, MalformedBytesAreNamedByTheirPlace) {
  struct Case {
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"ab\x80", "byte 2 (0x80)"},                   // continuation byte without a lead
      {"ab\xC3", "byte 2 (0xC3)"},                   // cut off
      {"ab\xE4\xB8", "byte 2 (0xE4)"},               // cut off in a 3-byte form
      {"a\xC3(b", "byte 1 (0xC3)"},                  // lead without its continuation
      {"\xC1\xBF", "byte 0 (0xC1)"},                 // overlong 2-byte form
      {"\xE0\x80\xAF", "byte 0 (0xE0)"},             // overlong 3-byte form
      {"\xF0\x80\x80\xAF", "byte 0 (0xF0)"},         // overlong 4-byte form
      {"x\xED\xB0\x80", "byte 1 (0xED)"},            // a lone low surrogate
      {"\xF4\x90\x80\x80", "byte 0 (0xF4)"},         // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", "byte 0 (0xF8)"},     // 5-byte forms are no UTF-8
      {std::string("a\0\xFF", 3), "byte 2 (0xFF)"},  // a NUL is a character; 0xFF is none
  };
  for (const Case& c : cases) {
    std::u16string wide;
    std::string reason;
    EXPECT_FALSE(Utf8ToUtf16(c.bytes, wide, reason)) << c.reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(Utf8Text, LoneSurrogatesComeOutAsReplacement) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

TEST(Utf8Text, CharactersOutsideGbkAreNamed) {
  struct Case {
    const char* text;
    bool printable;
    const char* reason;
  };
  const Case cases[] = {
      {"Coffee 2.50\n", true, ""},
      {"Caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87", true, ""},             // é and 中文 are in GBK
      {"Tea \xE2\x98\x95", false, "U+2615 '\xE2\x98\x95' (byte 4"},   // ☕
      {"ok \xF0\x9F\x99\x82 x", false, "U+1F642"},                    // beyond the BMP
      {"\xE4\xB8\xAD \xD8\xB3", false, "U+0633 '\xD8\xB3' (byte 4"},  // Arabic after Chinese
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(PrintableInGbk(c.text, reason), c.printable) << c.text;
    if (!c.printable) {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace tillkit::pos
