// SPDX-License-Identifier: Apache-2.0
// Crash consistency of the hive file under several writers at once, each killed at random moments
// (during an append, a flush or a compaction) and started again: readers never find the file torn,
// and every change a writer was told is made is in the file afterwards, in the order it was made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/registry/hive_file.h"
#include "platform/testing/temp_prefix.h"

namespace tillkit::registry {
namespace {

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

// Values of varying length, some long enough that compactions happen within a run.
std::string Data(int i) {
  return std::string(50 + (i * 397) % 6000, static_cast<char>('a' + i % 26)) + '\0';
}

// One writer process: sets v0, v1, ... under Crash\wN and writes each index to `acks` once Change
// has returned success (the change is acknowledged).
pid_t StartWriter(const std::string& path, int writer, int& acks_read_end) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    HiveFile file(path, kRoot);
    for (int i = 0;; ++i) {
      const LONG status = file.Change([&](const Hive&, std::vector<HiveOp>& ops) {
        ops.push_back({HiveOp::SetValue,
                       {"Crash", "w" + std::to_string(writer)},
                       {"v" + std::to_string(i), 1, Data(i)}});
        return ERROR_SUCCESS;
      });
      if (status != ERROR_SUCCESS || ::write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
    }
  }
  ::close(fds[1]);
  acks_read_end = fds[0];
  return pid;
}

// The highest index acknowledged on a writer's pipe (-1: none); reads until the writer is gone.
int LastAcknowledged(int acks) {
  int last = -1, i = 0;
  while (::read(acks, &i, sizeof i) == sizeof i) last = i;
  ::close(acks);
  return last;
}

TEST(HiveFileCrash, WritersKilledAtRandomMomentsLoseNoAcknowledgedChange) {
  testing::TempPrefix prefix;
  const std::string path = prefix.hive_path();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  constexpr int kWritersAtOnce = 3, kKills = 36;
  struct Running {
    pid_t pid;
    int acks, writer;
  };
  std::vector<Running> running;
  std::map<int, int> acknowledged;  // writer number -> highest acknowledged index
  int next_writer = 0;
  for (int i = 0; i < kWritersAtOnce; ++i) {
    Running r{0, -1, next_writer++};
    r.pid = StartWriter(path, r.writer, r.acks);
    ASSERT_GT(r.pid, 0);
    running.push_back(r);
  }
  for (int kill = 0; kill < kKills; ++kill) {
    ::usleep(std::uniform_int_distribution<int>(2000, 40000)(random));
    // A reader that comes now finds a whole file.
    {
      HiveFile reader(path, kRoot);
      ASSERT_EQ(reader.Refresh(), ERROR_SUCCESS) << reader.error();
    }
    Running& victim =
        running[std::uniform_int_distribution<std::size_t>(0, running.size() - 1)(random)];
    ::kill(victim.pid, SIGKILL);
    int status = 0;
    ::waitpid(victim.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "writer " << victim.writer << " stopped by itself: " << status;
    acknowledged[victim.writer] = LastAcknowledged(victim.acks);
    victim.writer = next_writer++;
    victim.pid = StartWriter(path, victim.writer, victim.acks);
    ASSERT_GT(victim.pid, 0);
  }
  for (Running& r : running) {
    ::kill(r.pid, SIGKILL);
    ::waitpid(r.pid, nullptr, 0);
    acknowledged[r.writer] = LastAcknowledged(r.acks);
  }

  HiveFile file(path, kRoot);
  ASSERT_EQ(file.Refresh(), ERROR_SUCCESS) << file.error();
  int changes = 0;
  for (const auto& [writer, last] : acknowledged) {
    const RegKey* key = file.hive().Find({"Crash", "w" + std::to_string(writer)});
    const std::size_t count = key ? key->values().size() : 0;
    EXPECT_GE(static_cast<long>(count), last + 1L)
        << "writer " << writer << " lost acknowledged changes";
    // What is there is a whole prefix of the writer's changes, each value complete.
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(key->values()[i].name, "v" + std::to_string(i)) << "writer " << writer;
      EXPECT_EQ(key->values()[i].data, Data(static_cast<int>(i)))
          << "writer " << writer << " value " << i;
    }
    changes += static_cast<int>(count);
  }
  EXPECT_GT(changes, kKills) << "the writers hardly wrote: the test proves little";
  // The next writer carries on from the file as the crashes left it.
  ASSERT_EQ(file.Change([](const Hive&, std::vector<HiveOp>& ops) {
    ops.push_back({HiveOp::SetValue, {"After"}, {"done", 4, std::string(4, '\1')}});
    return ERROR_SUCCESS;
  }),
            ERROR_SUCCESS);
  HiveFile again(path, kRoot);
  ASSERT_EQ(again.Refresh(), ERROR_SUCCESS) << again.error();
  EXPECT_NE(again.hive().Find({"After"}), nullptr);
}

}  // namespace
}  // namespace tillkit::registry
