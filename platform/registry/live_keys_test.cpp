// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/live_keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/registry/reg_name.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::registry::KeyPath;
using tillkit::registry::NamesEqual;
using tillkit::registry::RegKey;
using tillkit::testing::ReadFile;
using tillkit::testing::TempPrefix;

// A live part under SOFTWARE\LiveTest: the root with subkeys "Beta" and "alpha"; alpha holds "Reads",
// the number of times it was read, and "Stored", copied from the stored key SOFTWARE\Plain (the
// source uses the registry itself). "Beta" exists only while `beta_present` is set.
std::atomic<int> g_reads{0};
std::atomic<bool> g_beta_present{true};

class TestSource : public tillkit::registry::LiveKeySource {
 public:
  std::unique_ptr<RegKey> Read(const KeyPath& below) override {
    auto key = std::make_unique<RegKey>(below.empty() ? "" : below.back());
    if (below.empty()) {
      key->AddSubkey("alpha");
      if (g_beta_present) key->AddSubkey("Beta");
      return key;
    }
    // The tree is one level deep, so a path such as alpha\x names no key.
    if (below.size() != 1) return nullptr;
    // The move is needed: key is an operand of ?: here, not the whole return expression, so it
    // would otherwise be copied, which a unique_ptr does not allow.
    if (NamesEqual(below[0], "Beta")) return g_beta_present ? std::move(key) : nullptr;
    if (!NamesEqual(below[0], "alpha")) return nullptr;
    // The count goes up with each Read of alpha, and the inherited Exists also calls Read, so
    // tests may compare differences but not absolute counts.
    const DWORD reads = static_cast<DWORD>(++g_reads);
    key->SetValue("Reads", REG_DWORD, std::string(reinterpret_cast<const char*>(&reads), 4));
    HKEY plain = nullptr;
    char text[32] = "";
    DWORD size = sizeof text;
    // Calling the registry from inside a source works because sources run without the registry's
    // lock held. If SOFTWARE\Plain is absent, text stays empty and "Stored" holds a lone NUL.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Plain", 0, KEY_READ, &plain) ==
        ERROR_SUCCESS) {
      RegQueryValueExA(plain, "Text", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
      RegCloseKey(plain);
    }
    // std::string(text) stops at the first NUL, so the terminator is added again: "hello" becomes
    // 6 bytes, the size it was stored with.
    key->SetValue("Stored", REG_SZ, std::string(text) + std::string(1, '\0'));
    return key;
  }
};

class LiveKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Done once for the suite because a live root cannot be taken out again; adding it for each
    // test would pile up duplicates, of which the first would go on answering.
    tillkit::registry::AddLiveKeys("SOFTWARE\\LiveTest", std::make_shared<TestSource>());
  }
  // The source is shared by the tests and one of them clears this flag, so each test starts by
  // setting it again.
  void SetUp() override { g_beta_present = true; }

  // Returns the count the source put into this very answer, so calling it changes what the next
  // call returns.
  DWORD Reads(HKEY key) {
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(
        RegQueryValueExA(key, "Reads", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size),
        ERROR_SUCCESS);
    return value;
  }
  TempPrefix prefix_;
};

TEST_F(LiveKeys, ReadFromTheSourceAtEveryReadAndNeverStored) {
  HKEY plain = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Plain", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &plain, nullptr),
            ERROR_SUCCESS);
  // Six bytes: the five letters and the terminating NUL.
  ASSERT_EQ(RegSetValueExA(plain, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("hello"), 6),
            ERROR_SUCCESS);
  RegCloseKey(plain);

  HKEY alpha = nullptr;
  // The root matches without regard to case; the source runs while the registry is free to use.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\LIVETEST\\Alpha", 0, KEY_READ, &alpha),
            ERROR_SUCCESS);
  // The first count is taken as found, since opening the key may already have read it; what
  // matters is that one more query means exactly one more read.
  const DWORD first = Reads(alpha);
  EXPECT_EQ(Reads(alpha), first + 1);
  char text[16];
  DWORD size = sizeof text;
  // The value was set as "Stored" and is asked for as "stored": value names of live keys match
  // without regard to case too.
  EXPECT_EQ(
      RegQueryValueExA(alpha, "stored", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(text, "hello");
  char name[32];
  DWORD name_size = sizeof name;
  // Index 0 is "Reads" because the source sets it before "Stored".
  EXPECT_EQ(RegEnumValueA(alpha, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Reads");
  RegCloseKey(alpha);

  // Subkeys in name order, opened relative to an open live key and to a stored parent.
  HKEY root = nullptr, software = nullptr, beta = nullptr;
  // This open succeeds because creating SOFTWARE\Plain above also stored its parent SOFTWARE.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(software, "LiveTest", 0, KEY_READ, &root), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyA(root, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "alpha");
  EXPECT_EQ(RegEnumKeyA(root, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Beta");
  // With two subkeys the valid indexes are 0 and 1, so 2 ends the enumeration.
  EXPECT_EQ(RegEnumKeyA(root, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
  DWORD subkeys = 0;
  EXPECT_EQ(RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(RegOpenKeyExA(root, "beta", 0, KEY_READ, &beta), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(root, "Gamma", 0, KEY_READ, &alpha), ERROR_FILE_NOT_FOUND);
  // A live key that goes away while open.
  g_beta_present = false;
  DWORD values = 0;
  // The handle keeps no copy of the key: the query goes back to the source, which now returns
  // nullptr. For a handle already open that gives ERROR_KEY_DELETED, unlike the
  // ERROR_FILE_NOT_FOUND of opening a missing key.
  EXPECT_EQ(RegQueryInfoKeyA(beta, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  RegCloseKey(beta);
  RegCloseKey(root);
  RegCloseKey(software);

  // The hive file does hold SOFTWARE\Plain by now, so the search runs over real content.
  EXPECT_EQ(ReadFile(prefix_.hive_path()).find("LiveTest"), std::string::npos);
}

TEST_F(LiveKeys, CannotBeChanged) {
  HKEY alpha = nullptr, made = nullptr;
  DWORD disposition = 0;
  // Creating an existing live key opens it; a missing one cannot be made.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LiveTest\\alpha", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &alpha, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LiveTest\\New", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_ACCESS_DENIED);
  const DWORD one = 1;
  // The handle was opened with KEY_ALL_ACCESS, so the refusal comes from the key being live and
  // not from the rights asked for.
  EXPECT_EQ(RegSetValueExA(alpha, "Reads", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(alpha, "Reads"), ERROR_ACCESS_DENIED);
  // SetUp made Beta present, so the refusal concerns a key that exists.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LiveTest\\Beta"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LiveTest"),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  RegCloseKey(alpha);
  EXPECT_EQ(ReadFile(prefix_.hive_path()).find("LiveTest"), std::string::npos);
}

}  // namespace
