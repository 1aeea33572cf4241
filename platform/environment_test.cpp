// SPDX-License-Identifier: Apache-2.0
// The prefix a group shares (a set-group-ID folder, as the installed package makes /var/lib/tillkit):
// what the kit writes there stays the group's to change and everyone's to read, whatever the user's
// umask; a private prefix keeps the user's umask.
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::TempPrefix;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Restores the process's umask after a case changed it.
struct SavedUmask {
  mode_t old = ::umask(022);
  ~SavedUmask() { ::umask(old); }
};

TEST(SharedPrefix, FilesTheRegistryMakesFollowTheFolder) {
  struct Case {
    const char* name;
    mode_t prefix_mode;
    mode_t user_umask;
    mode_t folder_mode, hive_mode;
  } cases[] = {
      {"shared", 02775, 022, 02775, 0664},
      {"shared, strict user", 02775, 077, 02775, 0664},
      {"private", 0755, 022, 0755, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SavedUmask saved;
    TempPrefix prefix;
    ASSERT_EQ(::chmod(prefix.dir().c_str(), c.prefix_mode), 0);
    ::umask(c.user_umask);
    tillkit::registry::ForgetAllHives();

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char text[] = "COM1";
    ASSERT_EQ(
        RegSetValueExA(key, "Port", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    RegCloseKey(key);
    tillkit::registry::ForgetAllHives();

    // The registry folder and the hive, which is written whole through a temporary file and a rename.
    EXPECT_EQ(ModeOf(prefix.dir() + "/registry"), c.folder_mode);
    EXPECT_EQ(ModeOf(prefix.hive_path()), c.hive_mode);
  }
}

}  // namespace
