// SPDX-License-Identifier: Apache-2.0
#include "platform/shell/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

struct Case {
  const char* text;
  Args args;
};

const Case kCases[] = {
    {"", {}},
    {"   \t ", {}},
    {R"(printui.dll,PrintUIEntry /p /n "KT-21")",
     {"printui.dll,PrintUIEntry", "/p", "/n", "KT-21"}},
    {R"x(/n "KT-21 (copy 1)")x", {"/n", "KT-21 (copy 1)"}},
    {R"(/n "")", {"/n", ""}},                    // an empty name stays an argument
    {R"(a"b c"d)", {"ab cd"}},                   // quotes open and close inside a word
    {R"("a""b")", {"a\"b"}},                     // two quotes inside quotes: one literal quote
    {R"(\"x\")", {"\"x\""}},                     // an odd run of backslashes: a literal quote
    {R"(a\\"b c")", {"a\\b c"}},                 // an even run: half of them, the quote acts
    {R"(C:\dir\ x\\)", {"C:\\dir\\", "x\\\\"}},  // backslashes before no quote are literal
    {R"("unclosed text)", {"unclosed text"}},
    {"$(touch x); rm -rf / `id` |&>",
     {"$(touch", "x);", "rm", "-rf", "/", "`id`", "|&>"}},  // no shell
};

TEST(CommandLine, SplitByWindowsRules) {
  for (const Case& c : kCases) EXPECT_EQ(tillkit::SplitCommandLine(c.text), c.args) << c.text;
}

}  // namespace
