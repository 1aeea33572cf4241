// SPDX-License-Identifier: Apache-2.0
#include "platform/ansi_text.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiText, GbkRoundTripsThroughUtf8) {
  const std::string gbk = "Add success\xA3\xA1 \xB8\xB1\xB1\xBE";  // "Add success！ 副本"
  const std::string utf8 = tillkit::AnsiToUtf8(gbk);
  EXPECT_EQ(utf8, "Add success\xEF\xBC\x81 \xE5\x89\xAF\xE6\x9C\xAC");
  EXPECT_EQ(tillkit::Utf8ToAnsi(utf8), gbk);
}

TEST(AnsiText, WhatGbkCannotHoldIsReported) {
  EXPECT_EQ(tillkit::Utf8ToAnsi("\xF0\x9F\x98\x80"), std::nullopt);  // an emoji
  EXPECT_EQ(tillkit::Utf8ToAnsi("\xFF"), std::nullopt);              // no UTF-8
  EXPECT_EQ(tillkit::AnsiToUtf8("a\x81"), "a\xEF\xBF\xBD");          // a lead byte cut short
}

}  // namespace

namespace {

TEST(AnsiText, TypedTextLosesOnlyWhatGbkCannotHold) {
  EXPECT_EQ(tillkit::Utf8ToAnsiLossy("a\xF0\x9F\x98\x80\xE4\xB8\xAD"), "a?\xD6\xD0");  // "a😀中"
  EXPECT_EQ(tillkit::Utf8ToAnsiLossy("plain"), "plain");
}

}  // namespace
