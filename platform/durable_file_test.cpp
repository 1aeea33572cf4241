// SPDX-License-Identifier: Apache-2.0
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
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

// Holds the size a process may write a file to, as a full disk does: writes beyond it fail with
// EFBIG (and no SIGXFSZ) until the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

bool NoTemporaryIn(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
  return true;
}

// Content written in pieces replaces the file only when committed whole: a writer dropped midway
// or one whose writes fail (the disk full) leaves the old file and no temporary behind.
TEST(DurableFile, WriterInPiecesIsWholeOrAbsent) {
  TempPrefix prefix;
  const std::string path = prefix.dir() + "/page.png";
  const std::string big(1 << 20, 'x');  // beyond the stdio buffer, so writes reach the disk
  enum class End { kCommit, kDrop, kDiskFull };
  struct Case {
    const char* what;
    End end;
  } cases[] = {{"committed", End::kCommit}, {"dropped", End::kDrop}, {"disk full", End::kDiskFull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, "old");
    std::string error;
    bool committed = false;
    {
      DurableFileWriter writer(path);
      ASSERT_TRUE(writer.Open(error)) << error;
      std::fputs("first piece ", writer.file());
      if (c.end == End::kDiskFull) {
        FileSizeLimit limit(4096);
        std::fwrite(big.data(), 1, big.size(), writer.file());
        committed = writer.Commit(error);
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
      } else {
        std::fwrite(big.data(), 1, big.size(), writer.file());
        if (c.end == End::kCommit) committed = writer.Commit(error);
      }
    }
    EXPECT_EQ(committed, c.end == End::kCommit) << error;
    EXPECT_EQ(ReadFile(path), committed ? "first piece " + big : "old");
    EXPECT_TRUE(NoTemporaryIn(prefix.dir()));
  }
}

}  // namespace
}  // namespace tillkit
