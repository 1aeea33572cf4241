// SPDX-License-Identifier: Apache-2.0
// RegTransaction with real processes: what others see, what a crash leaves, what a commit costs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::TempPrefix;

constexpr int kValuesPerEntry = 20;

// Key names of the test entries below this key of HKEY_LOCAL_MACHINE.
constexpr const char* kBase = "SOFTWARE\\TxnTest";

LONG SetText(HKEY key, const std::string& name, const std::string& text) {
  return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

std::string GetText(HKEY root, const std::string& path, const std::string& name) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buffer[512];
  DWORD size = sizeof buffer;
  const LONG status =
      RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

// An entry as the store writes one: a key with a fixed set of values.
LONG WriteEntry(const std::string& name, const std::string& owner) {
  HKEY key;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kBase) + "\\" + name).c_str(), 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  for (int i = 0; i < kValuesPerEntry && status == ERROR_SUCCESS; ++i) {
    status = SetText(key, "v" + std::to_string(i), owner);
  }
  RegCloseKey(key);
  return status;
}

std::vector<std::string> Subkeys(const std::string& path) {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    names.emplace_back(name);
  RegCloseKey(key);
  return names;
}

// Values of one entry key, in order.
std::vector<std::string> ValuesOf(const std::string& entry) {
  std::vector<std::string> values;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kBase) + "\\" + entry).c_str(), 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return values;
  }
  char name[256];
  BYTE data[512];
  for (DWORD i = 0;; ++i) {
    DWORD name_size = sizeof name, data_size = sizeof data;
    if (RegEnumValueA(key, i, name, &name_size, nullptr, nullptr, data, &data_size) !=
        ERROR_SUCCESS)
      break;
    values.emplace_back(reinterpret_cast<char*>(data));
  }
  RegCloseKey(key);
  return values;
}

void WaitOk(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child " << pid << " status " << status;
}

class RegTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tillkit::registry::ForgetAllHives();
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBase, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void TearDown() override { tillkit::registry::ForgetAllHives(); }

  TempPrefix prefix_;
};

// The thread of the transaction reads its own changes; another process (and another thread) sees
// none of them until the commit, then all; without a commit the hive file does not change at all.
TEST_F(RegTransactionTest, ChangesAreSeenByOthersOnlyAfterCommit) {
  // Another process, asked through a pipe, reads the value.
  auto read_elsewhere = [&] {
    return tillkit::testing::RunCommandLine("cat " + prefix_.hive_path())
               .out.find("\"v19\"=\"mine\"") != std::string::npos;
  };
  {
    RegTransaction transaction;
    ASSERT_EQ(transaction.status(), ERROR_SUCCESS);
    ASSERT_EQ(WriteEntry("E1", "mine"), ERROR_SUCCESS);
    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, std::string(kBase) + "\\E1", "v19"), "mine");
    std::string seen_by_thread;
    std::thread([&] {
      seen_by_thread = GetText(HKEY_LOCAL_MACHINE, std::string(kBase) + "\\E1", "v19");
    }).join();
    EXPECT_EQ(seen_by_thread, "<no key>");
    EXPECT_FALSE(read_elsewhere());
    ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
  }
  EXPECT_TRUE(read_elsewhere());
  tillkit::registry::ForgetAllHives();
  EXPECT_EQ(ValuesOf("E1"), std::vector<std::string>(kValuesPerEntry, "mine"));

  const std::string before = ReadFile(prefix_.hive_path());
  {
    RegTransaction transaction;
    ASSERT_EQ(WriteEntry("E2", "dropped"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kBase), ERROR_ACCESS_DENIED);  // has subkeys
    ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kBase) + "\\E1").c_str()),
              ERROR_SUCCESS);
    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, std::string(kBase) + "\\E1", "v0"), "<no key>");
  }
  EXPECT_EQ(ReadFile(prefix_.hive_path()), before);
  EXPECT_EQ(ValuesOf("E1").size(), static_cast<std::size_t>(kValuesPerEntry));
  EXPECT_TRUE(ValuesOf("E2").empty());
}

// A change another thread makes while a transaction is open waits for it, then lands on top.
TEST_F(RegTransactionTest, OtherThreadsChangeWaitsForTheTransaction) {
  std::atomic<bool> done{false};
  std::thread other;
  {
    RegTransaction transaction;
    ASSERT_EQ(transaction.status(), ERROR_SUCCESS);
    other = std::thread([&] {
      WriteEntry("Shared", "thread");
      done = true;
    });
    ::usleep(50000);
    EXPECT_FALSE(done);
    ASSERT_EQ(WriteEntry("Shared", "transaction"), ERROR_SUCCESS);
    ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
  }
  other.join();
  EXPECT_EQ(ValuesOf("Shared"), std::vector<std::string>(kValuesPerEntry, "thread"));
}

TEST_F(RegTransactionTest, StartErrors) {
  RegTransaction outer;
  ASSERT_EQ(outer.status(), ERROR_SUCCESS);
  RegTransaction nested;
  EXPECT_EQ(nested.status(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(nested.Commit(), ERROR_NOT_SUPPORTED);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBase, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegTransaction(key).status(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegTransaction(HKEY_USERS).status(), ERROR_INVALID_HANDLE);
  RegCloseKey(key);
  // The user hive is another hive: its transaction starts beside the machine's.
  RegTransaction user(HKEY_CURRENT_USER);
  EXPECT_EQ(user.status(), ERROR_SUCCESS);
}

// A thread takes the hives' locks in one order, HKEY_LOCAL_MACHINE's first: after a transaction on
// the user hive it cannot start one that locks the machine hive (another process doing the opposite
// would wait on it forever). One transaction over both, named in any order, commits both.
TEST_F(RegTransactionTest, HiveLocksAreTakenInOneOrder) {
  {
    RegTransaction user(HKEY_CURRENT_USER);
    ASSERT_EQ(user.status(), ERROR_SUCCESS);
    EXPECT_EQ(RegTransaction(HKEY_LOCAL_MACHINE).status(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegTransaction(HKEY_CLASSES_ROOT).status(), ERROR_NOT_SUPPORTED);
    HKEY key;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Late", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_NOT_SUPPORTED);
  }
  RegTransaction both(std::vector<HKEY>{HKEY_CURRENT_USER, HKEY_CLASSES_ROOT});
  ASSERT_EQ(both.status(), ERROR_SUCCESS);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, "Software\\Both", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(key, "V", "1"), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ASSERT_EQ(both.Commit(), ERROR_SUCCESS);
  EXPECT_NE(ReadFile(prefix_.dir() + "/registry/HKCU.reg").find("\"V\"=\"1\""), std::string::npos);
  EXPECT_NE(ReadFile(prefix_.hive_path()).find("\"V\"=\"1\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(prefix_.dir() + "/registry/commit.pending"));
}

// Whether a thread of this process is inside a given system call now (/proc/self/task/TID/syscall).
bool InSystemCall(pid_t tid, long number) {
  std::istringstream fields(ReadFile("/proc/self/task/" + std::to_string(tid) + "/syscall"));
  long current = -1;
  return (fields >> current) && current == number;
}

// A thread that waits for a hive's file lock, held by another process, holds up no other thread of
// its process: they read both hives meanwhile. (The other process lets its lock go when told, or
// after 20 seconds, and then reports that nobody told it.)
TEST_F(RegTransactionTest, WaitingForAnotherProcessStallsNoReader) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, "Software\\Seen", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "V", "yes"), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  int holding[2], release[2];
  ASSERT_EQ(::pipe(holding), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    RegTransaction transaction;
    char c = 'h';
    if (transaction.status() != ERROR_SUCCESS || ::write(holding[1], &c, 1) != 1) _exit(2);
    pollfd told{release[0], POLLIN, 0};
    _exit(::poll(&told, 1, 20000) == 1 ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(holding[0], &c, 1), 1);
  std::atomic<pid_t> waiter_tid{0};
  std::atomic<bool> waiter_done{false};
  std::thread waiter([&] {
    waiter_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    RegTransaction transaction;
    EXPECT_EQ(transaction.status(), ERROR_SUCCESS);
    waiter_done = true;
  });
  while (!waiter_done && (waiter_tid == 0 || !InSystemCall(waiter_tid, SYS_flock))) ::usleep(1000);
  EXPECT_FALSE(waiter_done) << "the transaction did not wait for the other process's lock";
  EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, "Software\\Seen", "V"), "yes");
  EXPECT_EQ(GetText(HKEY_CURRENT_USER, "Software\\Seen", "V"), "yes");
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  WaitOk(holder);
  waiter.join();
  for (int fd : {holding[0], holding[1], release[0], release[1]}) ::close(fd);
}

TEST_F(RegTransactionTest, CorruptHiveRefusesToStart) {
  tillkit::testing::WriteFile(prefix_.hive_path(),
                              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"Port\"=\"COM1\n");
  tillkit::registry::ForgetAllHives();
  ::testing::internal::CaptureStderr();
  RegTransaction transaction;
  EXPECT_EQ(transaction.status(), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(transaction.Commit(), ERROR_REGISTRY_CORRUPT);
  ::testing::internal::GetCapturedStderr();
}

// Processes adding entries in transactions are killed at random moments: every entry in the hive is
// whole, and the next writer carries on.
TEST_F(RegTransactionTest, KilledWritersLeaveWholeEntriesOnly) {
  std::mt19937 random(12345);
  int next = 0;
  for (int round = 0; round < 12; ++round) {
    const int first = next;
    next += 100000;
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = first;; ++i) {
        RegTransaction transaction;
        if (transaction.status() != ERROR_SUCCESS) _exit(2);
        if (WriteEntry("E" + std::to_string(i), "r" + std::to_string(round)) != ERROR_SUCCESS)
          _exit(3);
        if (transaction.Commit() != ERROR_SUCCESS) _exit(4);
      }
    }
    ::usleep(std::uniform_int_distribution<int>(5000, 60000)(random));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    tillkit::registry::ForgetAllHives();
    ASSERT_EQ(WriteEntry("After" + std::to_string(round), "a"), ERROR_SUCCESS);
  }
  tillkit::registry::ForgetAllHives();
  const auto entries = Subkeys(kBase);
  ASSERT_GT(entries.size(), 12u);
  for (const auto& entry : entries) {
    EXPECT_EQ(ValuesOf(entry).size(), static_cast<std::size_t>(kValuesPerEntry)) << entry;
  }
}

// Processes each pick the first free name below one key and create it, inside transactions: no two
// ever pick the same name, and every one of them is kept.
TEST_F(RegTransactionTest, FreeNameChosenInsideATransactionIsNeverTakenTwice) {
  constexpr int kProcesses = 4, kAdds = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      tillkit::registry::ForgetAllHives();
      for (int i = 0; i < kAdds; ++i) {
        RegTransaction transaction;
        if (transaction.status() != ERROR_SUCCESS) _exit(2);
        const auto taken = Subkeys(kBase);
        int n = 0;
        while (std::find(taken.begin(), taken.end(), "K_" + std::to_string(n)) != taken.end()) ++n;
        if (WriteEntry("K_" + std::to_string(n),
                       "p" + std::to_string(p) + "-" + std::to_string(i)) != 0)
          _exit(3);
        if (transaction.Commit() != ERROR_SUCCESS) _exit(4);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) WaitOk(pid);
  tillkit::registry::ForgetAllHives();
  const auto entries = Subkeys(kBase);
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kProcesses * kAdds));
  std::set<std::string> owners;
  for (const auto& entry : entries) {
    const auto values = ValuesOf(entry);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kValuesPerEntry)) << entry;
    EXPECT_EQ(std::count(values.begin(), values.end(), values[0]), kValuesPerEntry)
        << entry << " written twice";
    owners.insert(values[0]);
  }
  EXPECT_EQ(owners.size(), static_cast<std::size_t>(kProcesses * kAdds));
}

// The keys below a path with their values, as the registry operations give them: names as stored,
// values in order with type and bytes, subkeys in order, one line each.
std::string Dump(const std::string& path) {
  HKEY key;
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) return "<" + std::to_string(opened) + ">\n";
  std::string out;
  char name[256];
  BYTE data[512];
  for (DWORD i = 0;; ++i) {
    DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
    if (RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS)
      break;
    if (type == REG_SZ && data_size > 0 && data[data_size - 1] == 0) --data_size;
    out += path + " : " + name + " " + std::to_string(type) + " " +
           std::string(reinterpret_cast<char*>(data), data_size) + "\n";
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    subkeys.emplace_back(name);
  RegCloseKey(key);
  for (const auto& sub : subkeys) out += "[" + path + "\\" + sub + "]\n" + Dump(path + "\\" + sub);
  return out;
}

HKEY Create(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  return key;
}

void SetIn(const std::string& path, const std::string& name, const std::string& text) {
  HKEY key = Create(path);
  EXPECT_EQ(SetText(key, name, text), ERROR_SUCCESS) << path << " " << name;
  RegCloseKey(key);
}

void DeleteValueIn(const std::string& path, const std::string& name) {
  HKEY key = Create(path);
  EXPECT_EQ(RegDeleteValueA(key, name.c_str()), ERROR_SUCCESS) << path << " " << name;
  RegCloseKey(key);
}

// A transaction changes the shared tree in place and takes its changes back when dropped: the tree
// and the file are then exactly as before (value order, name case, subkey order), its own reads saw
// each change at once, and the same changes committed give the tree that a fresh read of the file
// gives.
TEST_F(RegTransactionTest, DroppedChangesLeaveTheTreeExactlyAsItWas) {
  const std::string base = kBase;
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a middle value deleted, a value added, the first re-set",
       [&] {
         DeleteValueIn(base + "\\Entry", "Beta");
         SetIn(base + "\\Entry", "Delta", "4");
         SetIn(base + "\\Entry", "alpha", "changed");
         EXPECT_EQ(ValuesOf("Entry"), (std::vector<std::string>{"changed", "3", "4"}));
       }},
      {"a deleted value put back under another case goes last",
       [&] {
         DeleteValueIn(base + "\\Entry", "Alpha");
         SetIn(base + "\\Entry", "ALPHA", "again");
         EXPECT_EQ(ValuesOf("Entry"), (std::vector<std::string>{"2", "3", "again"}));
       }},
      {"a key with subkeys deleted, then made again under another case",
       [&] {
         ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, (base + "\\Entry").c_str()), ERROR_SUCCESS);
         EXPECT_EQ(Dump(base + "\\Entry"), "<" + std::to_string(ERROR_FILE_NOT_FOUND) + ">\n");
         SetIn(base + "\\ENTRY\\new", "Only", "1");
         EXPECT_EQ(Dump(base + "\\entry"),
                   "[" + base + "\\entry\\new]\n" + base + "\\entry\\new : Only 1 1\n");
         HKEY key;
         ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (base + "\\Entry").c_str(), 0, KEY_READ, &key),
                   ERROR_SUCCESS);
         DWORD values = 9, subkeys = 9;
         ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                    &values, nullptr, nullptr, nullptr, nullptr),
                   ERROR_SUCCESS);
         RegCloseKey(key);
         EXPECT_EQ(values, 0u) << "the deleted key's values came back";
         EXPECT_EQ(subkeys, 1u) << "the deleted key's subkeys came back";
         EXPECT_EQ(Subkeys(base), (std::vector<std::string>{"ENTRY", "Many", "Other"}));
       }},
      {"keys made at several levels at once, in front of and after others",
       [&] {
         SetIn(base + "\\Aaa\\B\\C", "x", "1");
         SetIn(base + "\\Zzz", "y", "2");
         SetIn(base + "\\Entry\\Sub\\Deeper", "z", "3");
         EXPECT_EQ(Subkeys(base),
                   (std::vector<std::string>{"Aaa", "Entry", "Many", "Other", "Zzz"}));
       }},
      {"the whole base deleted, values set on a key deleted then made again",
       [&] {
         ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, base.c_str()), ERROR_SUCCESS);
         SetIn(base + "\\Other", "Late", "5");
         DeleteValueIn(base + "\\Other", "Late");
         EXPECT_EQ(Dump(base), "[" + base + "\\Other]\n");
       }},
      {"values and subkeys of a key that has many (looked up through an index)",
       [&] {
         DeleteValueIn(base + "\\Many", "v5");
         ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, (base + "\\Many\\k7").c_str()), ERROR_SUCCESS);
         SetIn(base + "\\Many", "V39", "new");
         SetIn(base + "\\Many\\K8", "x", "1");
         EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, base + "\\Many", "v6"), "6");
         EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, base + "\\Many\\k7", "x"), "<no key>");
       }},
  };
  // The fixture: mixed-case names, values in an order that is not their name order, subkeys.
  SetIn(base + "\\Entry", "Alpha", "1");
  SetIn(base + "\\Entry", "Beta", "2");
  SetIn(base + "\\Entry", "gamma", "3");
  SetIn(base + "\\Entry\\Sub", "Inner", "x");
  SetIn(base + "\\Other", "", "default");
  {
    RegTransaction transaction;
    for (int i = 0; i < 40; ++i) {
      SetIn(base + "\\Many", "v" + std::to_string(i), std::to_string(i));
      SetIn(base + "\\Many\\k" + std::to_string(i), "x", std::to_string(i));
    }
    ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
  }
  const std::string before = Dump(base);
  const std::string file_before = ReadFile(prefix_.hive_path());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string inside, seen_by_thread;
    HKEY held;  // opened before the transaction, used after it
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (base + "\\Entry").c_str(), 0, KEY_READ, &held),
              ERROR_SUCCESS);
    {
      RegTransaction transaction;
      ASSERT_EQ(transaction.status(), ERROR_SUCCESS);
      c.change();
      inside = Dump(base);
      EXPECT_NE(inside, before);
      std::thread([&] { seen_by_thread = Dump(base); }).join();
    }
    EXPECT_EQ(seen_by_thread, before);
    EXPECT_EQ(Dump(base), before);
    EXPECT_EQ(ReadFile(prefix_.hive_path()), file_before);
    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, base + "\\Entry", "Beta"), "2");
    for (const char* name : {"v5", "v6", "v39"}) {
      EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, base + "\\Many", name), name + 1) << name;
    }
    for (const char* name : {"k7", "k8", "k39"}) {
      EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, base + "\\Many\\" + name, "x"), name + 1) << name;
    }
    char buffer[16];
    DWORD size = sizeof buffer;
    EXPECT_EQ(
        RegQueryValueExA(held, "gamma", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_SUCCESS);
    RegCloseKey(held);

    // Committed, the same changes give what a fresh read of the file gives; then back to the fixture.
    {
      RegTransaction transaction;
      c.change();
      ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(Dump(base), inside);
    tillkit::registry::ForgetAllHives();
    EXPECT_EQ(Dump(base), inside);
    tillkit::testing::WriteFile(prefix_.hive_path(), file_before);
    tillkit::registry::ForgetAllHives();
  }
}

// Run by the next test in a process of its own, under strace: one entry, in a transaction or not.
TEST(RegTransactionChild, WritesOneEntry) {
  const char* mode = std::getenv("TILLKIT_TRANSACTION_CHILD");
  if (!mode) GTEST_SKIP() << "run by FlushesOncePerCommit";
  if (std::string(mode) == "transaction") {
    RegTransaction transaction;
    ASSERT_EQ(WriteEntry(mode, "c"), ERROR_SUCCESS);
    ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
  } else {
    ASSERT_EQ(WriteEntry(mode, "c"), ERROR_SUCCESS);
  }
}

TEST_F(RegTransactionTest, FlushesOncePerCommit) {
  struct Case {
    const char* mode;
    int flushes;  // one key and its values
  } cases[] = {{"transaction", 1}, {"single", 1 + kValuesPerEntry}};
  for (const auto& c : cases) {
    const std::string trace = prefix_.dir() + "/strace.txt";
    const auto run = tillkit::testing::RunCommandLine(
        std::string("TILLKIT_TRANSACTION_CHILD=") + c.mode + " " + tillkit::testing::kStrace +
        "-f -e trace=fsync,fdatasync,msync,sync_file_range -o " + trace + " /proc/" +
        std::to_string(::getpid()) + "/exe --gtest_filter=RegTransactionChild.* 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string text = ReadFile(trace);
    // Lines as "PID name(arguments) = result".
    int fdatasyncs = 0, others = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto name_start = line.find_first_not_of("0123456789 ");
      const auto paren = line.find('(', name_start);
      if (name_start == std::string::npos || paren == std::string::npos) continue;
      const std::string name = line.substr(name_start, paren - name_start);
      if (name == "fdatasync") {
        ++fdatasyncs;
      } else if (name.find("sync") != std::string::npos) {
        ++others;
      }
    }
    EXPECT_EQ(fdatasyncs, c.flushes) << c.mode << "\n" << text;
    EXPECT_EQ(others, 0) << c.mode << "\n" << text;
  }
}

}  // namespace
