// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/hive_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry/regedit_format.h"
#include "platform/testing/temp_prefix.h"

namespace tillkit::registry {
namespace {

using testing::ReadFile;
using testing::TempPrefix;
using testing::WriteFile;

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

LONG SetText(HiveFile& file, const KeyPath& path, const std::string& name,
             const std::string& text) {
  return file.Change([&](const Hive&, std::vector<HiveOp>& ops) {
    ops.push_back({HiveOp::SetValue, path, {name, 1, text + '\0'}});
    return ERROR_SUCCESS;
  });
}

std::string TextOf(const HiveFile& file, const KeyPath& path, const std::string& name) {
  const RegKey* key = file.hive().Find(path);
  const RegValue* value = key ? key->FindValue(name) : nullptr;
  return value ? value->data.substr(0, value->data.size() - 1) : "<missing>";
}

class HiveFileTest : public ::testing::Test {
 protected:
  TempPrefix prefix_;
  std::string path_ = prefix_.hive_path();
};

// Two users of one file (as two processes would be) see each other's changes and lose none.
TEST_F(HiveFileTest, ChangesOfAnotherWriterAreSeenAndKept) {
  HiveFile a(path_, kRoot), b(path_, kRoot);
  ASSERT_EQ(SetText(a, {"S"}, "one", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(b, {"S"}, "two", "2"), ERROR_SUCCESS);  // b had never read the file
  ASSERT_EQ(SetText(a, {"S"}, "three", "3"), ERROR_SUCCESS);
  ASSERT_EQ(b.Refresh(), ERROR_SUCCESS);
  for (HiveFile* file : {&a, &b}) {
    EXPECT_EQ(TextOf(*file, {"S"}, "one"), "1");
    EXPECT_EQ(TextOf(*file, {"S"}, "two"), "2");
    EXPECT_EQ(TextOf(*file, {"S"}, "three"), "3");
  }
  HiveFile fresh(path_, kRoot);
  ASSERT_EQ(fresh.Refresh(), ERROR_SUCCESS);
  EXPECT_EQ(SerializeHive(fresh.hive(), kRoot), SerializeHive(a.hive(), kRoot));
}

TEST_F(HiveFileTest, ConcurrentProcessesLoseNoUpdate) {
  constexpr int kProcesses = 4, kWrites = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      HiveFile file(path_, kRoot);
      for (int i = 0; i < kWrites; ++i) {
        if (SetText(file, {"S", "P" + std::to_string(p)}, "v" + std::to_string(i),
                    std::to_string(i)) != 0)
          _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HiveFile file(path_, kRoot);
  ASSERT_EQ(file.Refresh(), ERROR_SUCCESS);
  for (int p = 0; p < kProcesses; ++p) {
    const RegKey* key = file.hive().Find({"S", "P" + std::to_string(p)});
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->values().size(), static_cast<std::size_t>(kWrites));
  }
}

// A writer killed at an arbitrary moment leaves a hive that reads as some complete prefix of its
// changes, and the next writer carries on from there.
TEST_F(HiveFileTest, WriterKilledMidWriteLeavesOldOrNewContent) {
  for (int round = 0; round < 5; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      HiveFile file(path_, kRoot);
      const std::string bulk(3000, 'x');  // long records, so kills land inside them
      for (int i = 0;; ++i)
        SetText(file, {"Crash", std::to_string(round)}, "v" + std::to_string(i), bulk);
    }
    ::usleep(20000 + round * 7000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    HiveFile file(path_, kRoot);
    ASSERT_EQ(file.Refresh(), ERROR_SUCCESS) << file.error();
    const RegKey* key = file.hive().Find({"Crash", std::to_string(round)});
    const std::size_t count = key ? key->values().size() : 0;
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(key->values()[i].name, "v" + std::to_string(i));
    ASSERT_EQ(SetText(file, {"After"}, "round", std::to_string(round)), ERROR_SUCCESS);
    HiveFile again(path_, kRoot);
    ASSERT_EQ(again.Refresh(), ERROR_SUCCESS) << again.error();
    EXPECT_EQ(TextOf(again, {"After"}, "round"), std::to_string(round));
  }
}

// A torn record, cut off by a second writer whose own record is exactly as long, looks to a reader that
// saw the torn one like a file that did not change. A third, long-running process must still see the
// second's change, and its own next write must not cut it off.
TEST_F(HiveFileTest, RecordAsLongAsATornOneIsNotMistakenForIt) {
  {
    HiveFile setup(path_, kRoot);
    ASSERT_EQ(SetText(setup, {"S"}, "base", "0"), ERROR_SUCCESS);
  }
  const std::vector<HiveOp> second_ops = {
      {HiveOp::SetValue, {"S"}, {"second", 1, std::string("kept\0", 5)}}};
  const std::size_t torn_size = SerializeChange(second_ops, kRoot).size();
  // What a writer killed mid-record leaves: the first torn_size bytes of a longer record.
  const std::string longer = SerializeChange(
      {{HiveOp::SetValue, {"S"}, {"first", 1, std::string(200, 'x') + '\0'}}}, kRoot);
  WriteFile(path_, ReadFile(path_) + longer.substr(0, torn_size));

  int to_third[2], from_third[2];
  ASSERT_EQ(::pipe(to_third), 0);
  ASSERT_EQ(::pipe(from_third), 0);
  const pid_t third = ::fork();
  if (third == 0) {
    HiveFile file(path_, kRoot);
    char go = 0;
    const bool read_ok = file.Refresh() == ERROR_SUCCESS && TextOf(file, {"S"}, "base") == "0";
    if (::write(from_third[1], "r", 1) != 1 || ::read(to_third[0], &go, 1) != 1) _exit(3);
    if (!read_ok) _exit(2);
    _exit(SetText(file, {"S"}, "third", "3") == ERROR_SUCCESS ? 0 : 1);
  }
  char ready = 0;
  ASSERT_EQ(::read(from_third[0], &ready, 1),
            1);  // the third has read the file with the torn record

  const pid_t second = ::fork();
  if (second == 0) {
    HiveFile file(path_, kRoot);
    _exit(file.Change([&](const Hive&, std::vector<HiveOp>& ops) {
      ops = second_ops;
      return ERROR_SUCCESS;
    }) == ERROR_SUCCESS
              ? 0
              : 1);
  }
  int status = 0;
  ::waitpid(second, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(std::filesystem::file_size(path_), ReadFile(path_).size());

  ASSERT_EQ(::write(to_third[1], "g", 1), 1);
  ::waitpid(third, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {to_third[0], to_third[1], from_third[0], from_third[1]}) ::close(fd);

  HiveFile fresh(path_, kRoot);
  ASSERT_EQ(fresh.Refresh(), ERROR_SUCCESS) << fresh.error();
  EXPECT_EQ(TextOf(fresh, {"S"}, "second"), "kept");
  EXPECT_EQ(TextOf(fresh, {"S"}, "third"), "3");
  EXPECT_EQ(TextOf(fresh, {"S"}, "first"), "<missing>");
}

TEST_F(HiveFileTest, CorruptFileIsReportedAndNeverOverwritten) {
  const std::string corrupt = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"Port\"=\"COM1\n";
  WriteFile(path_, corrupt);
  HiveFile file(path_, kRoot);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(file.Refresh(), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(SetText(file, {"S"}, "Port", "COM2"), ERROR_REGISTRY_CORRUPT);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find(path_ + ", line 4"), std::string::npos) << report;
  EXPECT_EQ(report.find("line 4", report.find("line 4") + 1), std::string::npos)
      << "reported once: " << report;
  EXPECT_EQ(ReadFile(path_), corrupt);

  // Once mended by hand, the hive is used again.
  WriteFile(path_, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"Port\"=\"COM1\"\n");
  EXPECT_EQ(SetText(file, {"S"}, "Port", "COM2"), ERROR_SUCCESS);
  EXPECT_EQ(TextOf(file, {"S"}, "Port"), "COM2");
}

// Without the shared change counter, other processes would go on trusting their trees and never see
// a change: it is refused instead, and nothing is written. (A FIFO as the lock file can be locked but
// not mapped.)
TEST_F(HiveFileTest, ChangeIsRefusedWhenTheCounterCannotBeMapped) {
  const std::string before = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"Port\"=\"COM1\"\n";
  WriteFile(path_, before);
  ASSERT_EQ(::mkfifo((path_ + ".lock").c_str(), 0666), 0);
  HiveFile file(path_, kRoot);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SetText(file, {"S"}, "Port", "COM2"), ERROR_WRITE_FAULT);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("change counter in " + path_ + ".lock cannot be mapped"), std::string::npos)
      << report;
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_EQ(TextOf(file, {"S"}, "Port"), "COM1");
}

TEST_F(HiveFileTest, UnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteFile(path_, "REGEDIT4\n\n");
  std::filesystem::permissions(path_, std::filesystem::perms::none);
  HiveFile file(path_, kRoot);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(file.Refresh(), ERROR_ACCESS_DENIED);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(HiveFileTest, RecordsAreCompactedIntoAFreshBase) {
  HiveFile file(path_, kRoot);
  const std::string bulk(1000, 'y');
  std::size_t i = 0;
  while (ReadFile(path_).find(kChangeBegin) != std::string::npos || i == 0) {
    ASSERT_EQ(SetText(file, {"S"}, "v" + std::to_string(i % 50), bulk + std::to_string(i)),
              ERROR_SUCCESS);
    ++i;
    ASSERT_LT(i, 2000u) << "never compacted";
  }
  const std::string text = ReadFile(path_);
  EXPECT_TRUE(text.starts_with("REGEDIT4\n"));
  HiveFile fresh(path_, kRoot);
  ASSERT_EQ(fresh.Refresh(), ERROR_SUCCESS);
  EXPECT_EQ(SerializeHive(fresh.hive(), kRoot), text);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  // A reader that knew the old file follows the replacement.
  EXPECT_EQ(TextOf(fresh, {"S"}, "v" + std::to_string((i - 1) % 50)), bulk + std::to_string(i - 1));
}

}  // namespace
}  // namespace tillkit::registry
