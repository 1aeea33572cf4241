// SPDX-License-Identifier: Apache-2.0
#include "nerolf/opos/registry_key.h"

#include "nerolf/opos/store_fixture.h"

namespace {

using RegistryKey = StoreTest;

// The 200-byte limit of ReadString counts the terminator: 199 characters plus the NUL make 200 and
// fit, 200 characters make 201 and are refused.
TEST_F(RegistryKey, ReadStringHoldsAtMost199Characters) {
  Put("SOFTWARE\\T", "fits", std::string(199, 'a'));
  Put("SOFTWARE\\T", "too long", std::string(200, 'a'));
  CRegistry key(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(key.Open("SOFTWARE\\T"));
  std::string out = "before";
  EXPECT_TRUE(key.ReadString("fits", out));
  EXPECT_EQ(out, std::string(199, 'a'));
  // Reset, since the successful read replaced the marker; otherwise the last check could not tell
  // an untouched variable from an overwritten one.
  out = "before";
  EXPECT_FALSE(key.ReadString("too long", out));
  EXPECT_EQ(out, "before");
}

TEST_F(RegistryKey, ReadDwordLeavesTheVariableOnFailure) {
  CRegistry key(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(key.Open("SOFTWARE"));
  ASSERT_TRUE(key.CreateKey("T"));
  ASSERT_TRUE(key.WriteDword("minus", -1));
  // Sixteen characters and a NUL are not the exact 4 bytes ReadDword demands, so this value exists
  // but cannot be read as a number.
  ASSERT_TRUE(key.WriteString("text", "longer than four"));
  DWORD out = 77;
  EXPECT_TRUE(key.ReadDword("minus", out));
  EXPECT_EQ(out, 0xFFFFFFFFu);
  out = 77;
  EXPECT_FALSE(key.ReadDword("missing", out));
  EXPECT_FALSE(key.ReadDword("text", out));
  // A single check covers both failed reads, because out is not reset between them.
  EXPECT_EQ(out, 77u);
  EXPECT_NE(HiveText().find("\"minus\"=dword:ffffffff"), std::string::npos);
}

// After a failed open or create the wrapper holds nothing, so later writes cannot land elsewhere.
TEST_F(RegistryKey, FailedCreateHoldsNoKey) {
  CRegistry key(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(key.Open("SOFTWARE"));
  EXPECT_FALSE(key.CreateKey(std::string(300, 'k')));  // a name element longer than 255 characters
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(key.WriteString("Port", "COM1"));
  // SOFTWARE was the key held before the failed create, so a write through a stale handle would
  // show up here.
  EXPECT_EQ(ReadText("SOFTWARE", "Port"), "<unreadable>");
  EXPECT_FALSE(key.Open("SOFTWARE"));  // nothing to open it from
  EXPECT_EQ(key.Close(), 0);
}

}  // namespace
