// SPDX-License-Identifier: Apache-2.0
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error_text.h"
#include "platform/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

// Runs each test in a folder of its own as the current directory, as the programs run in theirs.
class Files : public ::testing::Test {
 protected:
  // The relative names in the tests depend on this change of folder. "spool" starts empty, which
  // the tests that count its entries need.
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(prefix_.dir());
    WriteFile("Windows NT x86/UNIDRV.DLL", "unidrv");
    fs::create_directories("spool");
  }
  // Runs before prefix_ is destroyed, so the process has left the temporary folder by then.
  void TearDown() override { fs::current_path(old_); }
  tillkit::testing::TempPrefix prefix_;
  fs::path old_;
};

TEST_F(Files, CopyMatchesNamesWithoutRegardToCase) {
  ASSERT_TRUE(CopyFileA("windows nt X86\\uniDRV.dll", "spool\\UNIDRV.DLL", FALSE));
  EXPECT_EQ(ReadFile("spool/UNIDRV.DLL"), "unidrv");
  WriteFile("Windows NT x86/UNIDRV.DLL", "newer");
  // The existing destination is found under its own case and replaced.
  ASSERT_TRUE(CopyFileA("Windows NT x86\\UNIDRV.DLL", "SPOOL\\unidrv.dll", FALSE));
  EXPECT_EQ(ReadFile("spool/UNIDRV.DLL"), "newer");
  // One entry shows both that no second file was made under the other case and that the temporary
  // copy is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator("spool"), fs::directory_iterator()), 1);
}

TEST_F(Files, CopyKeepsPermissionBits) {
  ::chmod("Windows NT x86/UNIDRV.DLL", 0640);
  // mkstemp creates its file with mode 0600, so 0640 on the result shows that the source's bits
  // were applied.
  ASSERT_TRUE(CopyFileA("Windows NT x86\\UNIDRV.DLL", "spool\\copy", FALSE));
  struct stat st {};
  ASSERT_EQ(::stat("spool/copy", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Files, CopyRefusals) {
  // The folder exists and only the file is missing; in the next case the folder itself is missing,
  // which changes the error.
  EXPECT_FALSE(CopyFileA("Windows NT x86\\MISSING.DLL", "spool\\x", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileA("No Such Folder\\UNIDRV.DLL", "spool\\x", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The source opens here, so the error comes from creating the temporary file in a folder that
  // doesn't exist.
  EXPECT_FALSE(CopyFileA("Windows NT x86\\UNIDRV.DLL", "no such folder\\x", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(CopyFileA("Windows NT x86", "spool\\x", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A folder as destination is refused; the file is not placed inside it under its own name.
  EXPECT_FALSE(CopyFileA("Windows NT x86\\UNIDRV.DLL", "spool", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The two names differ only in case and lead to the same inode.
  EXPECT_FALSE(CopyFileA("Windows NT x86\\UNIDRV.DLL", "windows nt x86\\unidrv.dll", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(CopyFileA(nullptr, "spool\\x", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  WriteFile("spool/x", "old");
  // "X" finds the existing "x", so the refusal comes before anything is written and the old
  // content stays.
  EXPECT_FALSE(CopyFileA("Windows NT x86\\UNIDRV.DLL", "spool\\X", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadFile("spool/x"), "old");
  // Takes the link() path, where the temporary name must be removed separately; "x" and "y" are
  // the two entries counted below.
  ASSERT_TRUE(CopyFileA("Windows NT x86\\UNIDRV.DLL", "spool\\y", TRUE));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("spool"), fs::directory_iterator()), 2);
}

TEST_F(Files, Delete) {
  WriteFile("spool/KT21.DLL", "x");
  EXPECT_TRUE(DeleteFileA("Spool\\kt21.dll"));
  EXPECT_FALSE(fs::exists("spool/KT21.DLL"));
  // The file is already gone but its folder is there, hence the file error and not the path error.
  EXPECT_FALSE(DeleteFileA("spool\\KT21.DLL"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA("nowhere\\KT21.DLL"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // "spool" is empty by now, so it is refused for being a folder, not for having contents.
  EXPECT_FALSE(DeleteFileA("spool"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_directory("spool"));
}

// A folder with a Chinese name, as harvo finds its driver folders from it: the current folder comes
// back in GBK, and the path built from it reaches the files.
TEST_F(Files, CurrentFolderInGbkReachesItsFiles) {
  // Two characters, taking six bytes in UTF-8 on disk but four in the GBK result checked below.
  const std::string utf8_folder = prefix_.dir() + "/\u9a71\u52a8";  // 驱动
  WriteFile(utf8_folder + "/Windows x64/\u6587\u4ef6.INF", "inf");  // 文件.INF
  fs::current_path(utf8_folder);
  char folder[512];
  const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  ASSERT_GT(length, 0u);
  const std::string gbk(folder, length);
  EXPECT_EQ(gbk, prefix_.dir() + "/\xC7\xFD\xB6\xAF");
  // A size equal to the length leaves no room for the terminating zero, so this is the largest
  // size that still fails.
  EXPECT_EQ(GetCurrentDirectoryA(length, folder),
            length + 1);  // the size needed, terminator included
  // The source mixes slashes, GBK bytes and a different case in one path; the relative destination
  // lands in the current folder.
  ASSERT_TRUE(CopyFileA((gbk + "\\windows X64\\\xCE\xC4\xBC\xFE.inf").c_str(),
                        "\xB8\xB1\xB1\xBE.inf", FALSE));
  // On disk the new name is UTF-8, although it was given in GBK.
  EXPECT_EQ(ReadFile("\u526f\u672c.inf"), "inf");  // 副本.inf
  EXPECT_TRUE(DeleteFileA("\xB8\xB1\xB1\xBE.inf"));
}

}  // namespace
