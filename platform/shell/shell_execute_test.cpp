// SPDX-License-Identifier: Apache-2.0
// ShellExecuteA starting real programs: a recorder script in a temporary folder writes down the
// arguments and the working folder it got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/dialog/dialog.h"
#include "platform/error_text.h"
#include "platform/shellapi.h"
#include "platform/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

// Runs ShellExecuteA against a real shell script and checks what that script received. The fixture
// writes the script into a temporary prefix and passes it the record's path through the
// environment. Because the started process is detached, a test cannot wait for it and polls for
// the record instead. Refused calls are checked by their return code, their last error and the
// absence of a record.
std::intptr_t Code(HINSTANCE h) { return reinterpret_cast<std::intptr_t>(h); }

class ShellExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = prefix_.dir() + "/Programs";
    // The script collects its output in a .tmp file and renames it at the end, so a record that
    // exists is complete and Record() does not read half of one.
    WriteFile(
        dir_ + "/Recorder.exe",
        "#!/bin/sh\nout=\"$RECORD_TO\"\n: > \"$out.tmp\"\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> "
        "\"$out.tmp\"; done\n"
        "pwd >> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
    ::chmod((dir_ + "/Recorder.exe").c_str(), 0755);
    // Exists but gets no execute permission here, which is what the access check in ShellExecuteA
    // refuses.
    WriteFile(dir_ + "/notes.txt", "not a program\n");
    fs::create_directories(prefix_.dir() + "/Work Dir");
    record_ = prefix_.dir() + "/record.txt";
    ::setenv("RECORD_TO", record_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("RECORD_TO"); }

  // What the recorder wrote, once it has (at most 10 s).
  std::string Record() {
    for (int i = 0; i < 500 && !fs::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ReadFile(record_);
  }

  tillkit::testing::TempPrefix prefix_;
  std::string dir_, record_;
};

TEST_F(ShellExecute, StartsTheProgramWithItsArgumentsInItsFolderWithoutAShell) {
  const std::string file =
      dir_ + "\\recorder.EXE";  // a Windows path, names found without regard to case
  // Differs in case from the "Work Dir" made in SetUp and ends in a separator; both must still
  // lead to it.
  const std::string folder = prefix_.dir() + "\\work dir\\";
  // Parameters in the ANSI code page (GBK: 副本), received as UTF-8.
  const HINSTANCE h = ShellExecuteA(nullptr, "open", file.c_str(),
                                    "printui.dll,PrintUIEntry /p /n \"KT-21 (\xB8\xB1\xB1\xBE 1)\" "
                                    "\"$(touch pwned)\" ;id",
                                    folder.c_str(), SW_SHOWNORMAL);
  EXPECT_GT(Code(h), 32);
  EXPECT_EQ(Record(),
            "[printui.dll,PrintUIEntry]\n[/p]\n[/n]\n[KT-21 (副本 1)]\n[$(touch pwned)]\n[;id]\n" +
                fs::canonical(prefix_.dir() + "/Work Dir").string() + "\n");
  // A shell would have run the touch in the working folder.
  EXPECT_FALSE(fs::exists(prefix_.dir() + "/Work Dir/pwned"));
}

TEST_F(ShellExecute, BareNameFoundInTheCurrentFolderWithExeAddedAndNotWaitedFor) {
  const fs::path old = fs::current_path();
  // The lookup and the started program both take the current folder during the call, so it is put
  // back right after.
  fs::current_path(dir_);
  // The name has no dot, so "RECORDER.exe" is tried too and matches Recorder.exe without regard to
  // case.
  const HINSTANCE h = ShellExecuteA(nullptr, nullptr, "RECORDER", nullptr, nullptr, SW_SHOWNORMAL);
  fs::current_path(old);
  EXPECT_GT(Code(h), 32);
  EXPECT_EQ(Record(), fs::canonical(dir_).string() + "\n");
  // The started program is nobody's child of this process: there is no child to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ShellExecute, Refusals) {
  struct Refusal {
    const char* verb;
    std::string file;
    std::string folder;
    std::intptr_t code;
    DWORD error;
  };
  const Refusal refusals[] = {
      {"open", dir_ + "/Missing.exe", "", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"open", "NoSuchProgramAnywhere.exe", "", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"open", prefix_.dir() + "/NoFolder/Recorder.exe", "", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {"open", dir_ + "/Recorder.exe", prefix_.dir() + "/NoFolder", SE_ERR_PNF,
       ERROR_PATH_NOT_FOUND},
      {"open", dir_ + "/notes.txt", "", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"print", dir_ + "/Recorder.exe", "", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"open", "", "", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
  };
  for (const Refusal& r : refusals) {
    // Neighbouring rows can expect the same error, so one left over from the row before could pass
    // for this one.
    SetLastError(0);
    const HINSTANCE h = ShellExecuteA(nullptr, r.verb, r.file.c_str(), nullptr,
                                      r.folder.empty() ? nullptr : r.folder.c_str(), SW_SHOWNORMAL);
    EXPECT_EQ(Code(h), r.code) << r.verb << " " << r.file << " in " << r.folder;
    EXPECT_EQ(GetLastError(), r.error) << r.file;
  }
  // Gives a recorder started by mistake time to write its record before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record_));  // nothing was started
}

}  // namespace
