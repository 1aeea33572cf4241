// SPDX-License-Identifier: Apache-2.0
// Print data as pages send it, turned into printer bytes: every flavor, the encodings, and what is
// refused and why.
#include "printd/print_data.h"

#include <gtest/gtest.h>

namespace printd {
namespace {

using Json = nlohmann::ordered_json;

// One input for DecodeHex. `bytes` is a std::string because an expected result may contain a zero
// byte; it is not looked at when `ok` is false.
struct DecodeCase {
  const char* text;
  bool ok;
  std::string bytes;
};

TEST(PrintData, HexIsDecodedStrictly) {
  const DecodeCase cases[] = {
      {"1B40", true, "\x1b@"},
      {"x1Bx40", true, "\x1b@"},
      {"0x1B 0x40", true, "\x1b@"},
      {"1b 40\n", true, "\x1b@"},
      {"00x1B", true, std::string("\0\x1b", 2)},
      {"", true, ""},
      {"1b 4", false, ""},
      {"1 b", false, ""},
      {"1G", false, ""},
      {"1x1B", false, ""},
  };
  for (const DecodeCase& c : cases) {
    // A marker no case decodes to, which shows whether a failed call wrote to its output.
    std::string out = "unchanged";
    EXPECT_EQ(DecodeHex(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.bytes : "unchanged") << c.text;
  }
}

// The two empty results come about differently: UTF-16LE is refused by its name, x-Klingon because
// iconv does not know it.
TEST(PrintData, JavaCharsetNamesBecomeIconvNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cp437", "CP437"},
      {"cp858", "CP858"},
      {"UTF-8", "UTF-8"},
      {"ISO-8859-1", "ISO-8859-1"},
      {"ISO8859_15", "ISO-8859-15"},
      {"GBK", "GBK"},
      {"GB18030", "GB18030"},
      {"Big5", "BIG5"},
      {"Shift_JIS", "CP932"},
      {"windows-1252", "WINDOWS-1252"},
      {"UTF-16LE", ""},
      {"x-Klingon", ""},
  };
  for (const auto& [java, iconv] : cases) EXPECT_EQ(IconvCharset(java), iconv) << java;
}

TEST(PrintData, ItemsJoinInOrderAndAFailureChangesNothing) {
  const Json data = Json::parse(R"([
    "A\n",
    {"type": "raw", "format": "command", "flavor": "base64", "data": "Qg=="},
    {"type": "raw", "format": "hex", "data": "43"},
    {"type": "raw", "format": "command", "flavor": "plain", "data": "\u00e9", "options": {"encoding": "Cp850"}}
  ])");
  // Text already in the buffer must survive, since the function appends.
  std::string bytes = "before:";
  std::string error;
  ASSERT_TRUE(PrintDataBytes(data, nullptr, 576, nullptr, bytes, error)) << error;
  // Each item takes another path: call charset, base64 ("Qg==" is B), hex under the old format
  // name (43 is C), and its own encoding, where é is 0x82 in code page 850.
  EXPECT_EQ(bytes, "before:A\nBC\x82");

  Json bad = data;
  // The bad item comes last, so four items have succeeded before it fails.
  bad.push_back({{"type", "raw"}, {"format", "command"}, {"flavor", "base64"}, {"data", "%%%"}});
  std::string unchanged = "before:";
  EXPECT_FALSE(PrintDataBytes(bad, nullptr, 576, nullptr, unchanged, error));
  EXPECT_EQ(unchanged, "before:");
  EXPECT_EQ(error, "Print data item 5: The base64 data is not valid base64");
}

TEST(PrintData, TextDefaultsToThePrintersCodePageAndNeverBecomesAQuestionMark) {
  std::string bytes, error;
  ASSERT_TRUE(PrintDataBytes(Json("\xE6\x94\xB6\xE6\xAC\xBE"), nullptr, 576, nullptr, bytes, error))
      << error;
  EXPECT_EQ(bytes, "\xCA\xD5\xBF\xEE");  // GBK
  // Emptied because the next calls append to the same string.
  bytes.clear();
  EXPECT_FALSE(PrintDataBytes(Json("caf\xC3\xA9 \xE2\x82\xAC"), {{"encoding", "Cp437"}}, 576,
                              nullptr, bytes, error));
  // Code page 437 has é, so the euro sign is the first character to fail. A single item gets no
  // position in front of its error.
  EXPECT_EQ(error, "Cannot print U+20AC in the encoding CP437");
  EXPECT_TRUE(bytes.empty());
  // {from, to}: the text is Unicode in JSON whatever `from` says; `to` is the printer's set.
  ASSERT_TRUE(PrintDataBytes(Json("\xC3\xA9"),
                             Json::parse(R"({"encoding": {"from": "UTF-8", "to": "ISO-8859-1"}})"),
                             576, nullptr, bytes, error));
  // One byte, 0xE9, for the two UTF-8 bytes of é: `to` was applied.
  EXPECT_EQ(bytes, "\xE9");
}

}  // namespace
}  // namespace printd
