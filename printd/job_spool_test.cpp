// SPDX-License-Identifier: Apache-2.0
// The spool: jobs survive the service, come back in their order, and a damaged or half-written file
// is never taken for a job.
#include "printd/job_spool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_prefix.h"

namespace printd {
namespace {

// Exercises the spool on real files in a temporary folder: a restart, a second process and a
// folder with broken contents. Job supplies a filled-in job whose payload is the part that varies,
// and the tests compare the payloads and numbers that come back. Numbers are checked as literals,
// so adding or dropping an Add call or a prepared file shifts the expected values.
SpooledJob Job(const std::string& bytes) {
  SpooledJob job;
  job.printer = "ldn:Front";
  job.printer_name = "Front";
  job.job_name = "receipt";
  job.copies = 2;
  job.sender = "https://shop.example";
  job.bytes = bytes;
  return job;
}

TEST(JobSpool, JobsComeBackInOrderAfterARestart) {
  tillkit::testing::TempPrefix prefix;
  const std::string dir = prefix.dir() + "/spool";
  std::string error;
  {
    // The inner scope stands for the first run of the service. Its end destroys the spool and
    // releases the lock; otherwise opening the same folder below would be refused, even within one
    // process.
    JobSpool spool(dir);
    std::vector<SpooledJob> waiting;
    std::vector<std::string> damaged;
    ASSERT_TRUE(spool.Open(waiting, damaged, error)) << error;
    for (const char* bytes : {"first", "second", "third"}) {
      SpooledJob job = Job(bytes);
      ASSERT_TRUE(spool.Add(job, error)) << error;
    }
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // The 0xff byte and the newlines show that the payload passes through unchanged and is not
    // mistaken for the header's end.
    SpooledJob binary = Job(std::string("\x1b@\0\xff\n\n", 6));
    ASSERT_TRUE(spool.Add(binary, error));
    ASSERT_TRUE(spool.Remove(1, error));
  }
  JobSpool again(dir);
  std::vector<SpooledJob> waiting;
  std::vector<std::string> damaged;
  ASSERT_TRUE(again.Open(waiting, damaged, error)) << error;
  // Four jobs were added as 1 to 4 and number 1 was removed, which leaves 2, 3 and 4.
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(waiting[0].number, 2u);
  EXPECT_EQ(waiting[0].bytes, "second");
  EXPECT_EQ(waiting[2].bytes, std::string("\x1b@\0\xff\n\n", 6));
  EXPECT_EQ(waiting[2].copies, 2);
  EXPECT_EQ(waiting[2].sender, "https://shop.example");
  // Numbers go on after the highest, never reused.
  SpooledJob next = Job("next");
  ASSERT_TRUE(again.Add(next, error));
  EXPECT_EQ(next.number, 5u);
}

TEST(JobSpool, OneServicePerSpool) {
  tillkit::testing::TempPrefix prefix;
  JobSpool first(prefix.dir() + "/spool");
  std::vector<SpooledJob> waiting;
  std::vector<std::string> damaged;
  std::string error;
  ASSERT_TRUE(first.Open(waiting, damaged, error));
  // The child opens the lock file anew, and flock treats that as a separate holder, so it
  // conflicts with the parent's lock.
  const pid_t child = ::fork();
  // The child reports through its exit code: 3 for the expected refusal, 0 if the spool opened, 1
  // for another error. Leaving by _exit skips the destructors and exit handlers of the copied test
  // process.
  if (child == 0) {
    JobSpool second(prefix.dir() + "/spool");
    std::vector<SpooledJob> w;
    std::vector<std::string> d;
    std::string e;
    ::_exit(second.Open(w, d, e)                                    ? 0
            : e.find("another tillkit-printd") != std::string::npos ? 3
                                                                    : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(JobSpool, WhatIsNoWholeJobIsSetAsideOrDropped) {
  tillkit::testing::TempPrefix prefix;
  const std::string dir = prefix.dir() + "/spool";
  std::filesystem::create_directories(dir);
  SpooledJob whole = Job("whole job");
  const std::string content = JobFileContent(whole);
  tillkit::testing::WriteFile(dir + "/job-00000000000000000001.job", content);
  // The header still promises 9 bytes for "whole job" but 6 are left, so the length check fails.
  tillkit::testing::WriteFile(dir + "/job-00000000000000000002.job",
                              content.substr(0, content.size() - 3));  // cut short
  // No newline, hence no header.
  tillkit::testing::WriteFile(dir + "/job-00000000000000000003.job", "garbage");
  tillkit::testing::WriteFile(dir + "/job-00000000000000000004.job.tmp-99-0",
                              content);  // a write a kill cut off
  tillkit::testing::WriteFile(dir + "/notes.txt", "not a job");
  JobSpool spool(dir);
  std::vector<SpooledJob> waiting;
  std::vector<std::string> damaged;
  std::string error;
  ASSERT_TRUE(spool.Open(waiting, damaged, error)) << error;
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].bytes, "whole job");
  // Files 2 and 3. The temporary file is deleted and the notes are ignored, and neither is
  // reported.
  EXPECT_EQ(damaged.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir + "/job-00000000000000000002.job.damaged"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/job-00000000000000000004.job.tmp-99-0"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/notes.txt"));
  SpooledJob next = Job("next");
  ASSERT_TRUE(spool.Add(next, error));
  // The highest job file found was 3, damaged but counted. The temporary file named 4 does not
  // count, so 4 is free.
  EXPECT_EQ(next.number, 4u);
}

}  // namespace
}  // namespace printd
