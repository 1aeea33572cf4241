// SPDX-License-Identifier: Apache-2.0
#include "platform/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/temp_prefix.h"

namespace tillkit {
namespace {

using testing::ReadFile;
using testing::TempPrefix;
using testing::WriteFile;

// A file written through a named temporary replaces the old one whole, and a temporary a crashed
// writer left behind is overwritten rather than kept; a write that cannot happen leaves the file as
// it was and says why.
TEST(DurableFile, WriteViaANamedTemporary) {
  TempPrefix prefix;
  const std::string path = prefix.dir() + "/hive.reg", temporary = path + ".tmp";
  struct Case {
    const char* what;
    std::string left_temporary;  // what a crashed writer left at the temporary (empty: nothing)
    std::string target;          // where to write
    bool ok;
  } cases[] = {
      {"fresh", "", path, true},
      {"over a crashed writer's temporary", "half a file", path, true},
      {"into a folder that does not exist", "", prefix.dir() + "/missing/hive.reg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, "old");
    if (!c.left_temporary.empty()) WriteFile(temporary, c.left_temporary);
    std::string error;
    const std::string via = c.target == path ? temporary : c.target + ".tmp";
    EXPECT_EQ(WriteFileDurablyVia(c.target, via, "new content", error), c.ok) << error;
    EXPECT_EQ(error.empty(), c.ok) << error;
    EXPECT_FALSE(std::filesystem::exists(via));
    if (c.ok) {
      EXPECT_EQ(ReadFile(c.target), "new content");
    } else {
      EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
      EXPECT_EQ(ReadFile(path), "old");
    }
  }
}

}  // namespace
}  // namespace tillkit
