// SPDX-License-Identifier: Apache-2.0
#include "platform/win_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::TranslateWindowsPath;

class WinPath : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::create_directories(prefix_.dir() + "/work/Windows NT x86");
    tillkit::testing::WriteFile(prefix_.dir() + "/work/Windows NT x86/UNIDRV.DLL", "x");
    std::filesystem::current_path(prefix_.dir() + "/work");
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  tillkit::testing::TempPrefix prefix_;
  std::filesystem::path old_;
};

TEST_F(WinPath, ComponentsMatchWithoutRegardToCase) {
  EXPECT_EQ(TranslateWindowsPath("Windows NT X86\\uniDRV.dll"), "Windows NT x86/UNIDRV.DLL");
  EXPECT_TRUE(PathFileExistsA("windows nt x86\\unidrv.dll"));
  EXPECT_TRUE(PathFileExistsA(".\\Windows NT x86"));
  EXPECT_FALSE(PathFileExistsA("Windows x64\\UNIDRV.DLL"));
  EXPECT_FALSE(PathFileExistsA(""));
  // A missing last component keeps its spelling: it names a file to be made.
  EXPECT_EQ(TranslateWindowsPath("WINDOWS NT X86\\New.txt"), "Windows NT x86/New.txt");
}

// Program texts are GBK; the file system names files in UTF-8.
TEST_F(WinPath, GbkNamesReachTheirUtf8Files) {
  std::filesystem::create_directories(prefix_.dir() + "/work/\u9a71\u52a8");  // 驱动
  tillkit::testing::WriteFile(prefix_.dir() + "/work/\u9a71\u52a8/\u6587\u4ef6.bin",
                              "x");                                      // 文件.bin
  tillkit::testing::WriteFile(prefix_.dir() + "/work/\u4e57.txt", "x");  // 乗: GBK 81 5C
  const std::string gbk_folder = "\xC7\xFD\xB6\xAF", gbk_file = "\xCE\xC4\xBC\xFE.bin";
  EXPECT_EQ(TranslateWindowsPath(gbk_folder + "\\" + gbk_file), "\u9a71\u52a8/\u6587\u4ef6.bin");
  EXPECT_TRUE(PathFileExistsA((gbk_folder + "\\" + gbk_file).c_str()));
  EXPECT_TRUE(PathFileExistsA((prefix_.dir() + "/work/" + gbk_folder + "/" + gbk_file).c_str()));
  // The second byte of 乗 is 0x5C: it is part of the name, not a separator.
  EXPECT_EQ(TranslateWindowsPath("\x81\x5C.txt"), "\u4e57.txt");
  EXPECT_TRUE(PathFileExistsA(".\\\x81\x5C.txt"));
  // A name made on the Linux side, given in its own bytes, is still found; a new file gets its UTF-8 name.
  EXPECT_TRUE(PathFileExistsA((prefix_.dir() + "/work/\u9a71\u52a8").c_str()));
  EXPECT_EQ(TranslateWindowsPath(gbk_folder + "\\\xD0\xC2.txt"),
            "\u9a71\u52a8/\u65b0.txt");  // 新.txt
}

TEST_F(WinPath, ParentComponentsStayInsideTheRoot) {
  const std::string drive = prefix_.dir() + "/drive_c";
  const struct {
    const char* windows;
    std::string linux_path;
  } cases[] = {
      {"C:\\..\\..\\etc\\passwd", drive + "/etc/passwd"},
      {"C:\\Temp\\..\\..\\..\\a.txt", drive + "/a.txt"},
      {"C:\\Temp\\x\\..\\a.txt", drive + "/Temp/a.txt"},
      {"C:\\..", drive},
      {"/tmp/../../etc", "/etc"},
      {"\\..\\..", "/"},
      {"Windows NT x86\\..\\..\\x",
       "../x"},  // relative: the current folder's parents, as on Windows
      {"a\\..", "."},
      // A lead byte without its second byte before a slash: the slash still separates (found by the
      // path harness: "x\x99/.." was one name and the result left the drive).
      {"C:\\x\x99/..\\..\\..\\etc", drive + "/etc"},
      {"C:\\x\x99/\x99/..", drive + "/x\x99"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateWindowsPath(c.windows), c.linux_path) << c.windows;
}

TEST_F(WinPath, DrivesLieInThePrefix) {
  EXPECT_EQ(TranslateWindowsPath("C:\\Temp\\a.txt"), prefix_.dir() + "/drive_c/Temp/a.txt");
  EXPECT_EQ(TranslateWindowsPath("/abs/linux/path"), "/abs/linux/path");
}

}  // namespace
