// SPDX-License-Identifier: Apache-2.0
#include "platform/device_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/error_text.h"
#include "platform/testing/fake_usb_system.h"
#include "platform/testing/temp_prefix.h"
#include "platform/threads.h"

namespace {

using tillkit::testing::FakeUsbSystem;
using tillkit::testing::TempPrefix;

const char* const kPathA = "\\\\?\\usb#vid_0416&pid_5011#a#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The reading end of a FIFO standing in for a printer.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~FifoReader() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string ReadAll() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

HANDLE Open(const char* path, DWORD share = 0) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

class DeviceIo : public ::testing::Test {
 protected:
  void SetUp() override { usb_.Add({.port = "1-1", .serial = "A", .lp = 0}); }
  TempPrefix prefix_;
  FakeUsbSystem usb_;
};

TEST_F(DeviceIo, WritesToThePrintersDeviceNode) {
  FifoReader printer(usb_.DeviceNode(0));
  HANDLE device = Open("\\\\?\\USB#VID_0416&PID_5011#A#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(device, "\x1b@hello\n", 8, &written, nullptr));
  EXPECT_EQ(written, 8u);
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_FALSE(CloseHandle(device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(printer.ReadAll(), "\x1b@hello\n");
}

TEST_F(DeviceIo, OpenFailures) {
  struct Case {
    const char* what;
    const char* path;
    DWORD error;
  } cases[] = {
      {"a printer that is not attached",
       "\\\\?\\usb#vid_0416&pid_5011#zz#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
       ERROR_FILE_NOT_FOUND},
      {"no interface path", "C:\\receipt.txt", ERROR_PATH_NOT_FOUND},
      {"a FIFO that nobody reads", kPathA, ERROR_DEVICE_NOT_CONNECTED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.path), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  ::unlink(usb_.DeviceNode(0).c_str());
  EXPECT_EQ(Open(kPathA), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DeviceIo, ADeviceHeldElsewhereIsASharingViolation) {
  FifoReader printer(usb_.DeviceNode(0));
  // Held by this program...
  HANDLE first = Open(kPathA);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(kPathA), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Open(kPathA, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
  CloseHandle(first);
  // ... and by another one.
  const int other = ::open(usb_.DeviceNode(0).c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_EQ(Open(kPathA), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ::close(other);
  HANDLE again = Open(kPathA);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(DeviceIo, APrinterThatGoesAwayDuringAWriteIsAnError) {
  FifoReader printer(usb_.DeviceNode(0));
  HANDLE device = Open(kPathA);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // The printer takes a little, then is gone: the rest of a large block cannot be written.
  std::thread unplug([&] {
    char buffer[1000];
    while (::read(printer.fd(), buffer, sizeof buffer) <= 0) std::this_thread::yield();
    printer.Close();
  });
  const std::string block(1 << 20, 'x');
  DWORD written = 0;
  EXPECT_FALSE(
      WriteFile(device, block.data(), static_cast<DWORD>(block.size()), &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, block.size());
  unplug.join();
  CloseHandle(device);
}

TEST(Threads, StartedThreadsRunAndAreWaitedFor) {
  static std::atomic<int> runs{0};
  auto body = [](LPVOID n) -> DWORD {
    runs += static_cast<int>(reinterpret_cast<std::intptr_t>(n));
    return 0;
  };
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, body, reinterpret_cast<LPVOID>(2), 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
  HANDLE detached = CreateThread(nullptr, 0, body, reinterpret_cast<LPVOID>(3), 0, nullptr);
  CloseHandle(detached);  // it runs on
  EXPECT_TRUE(tillkit::WaitForLayerThreads(10000));
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
