// SPDX-License-Identifier: Apache-2.0
#include "opos/service/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <system_error>

#include "opos/transport/fd_io.h"
#include "platform/environment.h"

namespace opos {
namespace {

// A file name holds at most 255 bytes; longer keys keep their end, which tells devices apart.
constexpr std::size_t kMaxNameHexDigits = 240;
// How often a wait for a lock held elsewhere tries again.
constexpr int kRetryMs = 20;

}  // namespace

// Each byte of the lowercased key becomes two hex digits, high half first: "COM3" gives
// "636f6d33". A key of more than 120 bytes is named by its last 120.
std::string LockFilePath(const std::string& folder, const std::string& key) {
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (char c : key) {
    // std::tolower is undefined for negative values, which bytes from 0x80 up have where char is
    // signed, hence the inner cast.
    const auto u = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    name += kHex[u >> 4];
    name += kHex[u & 15];
  }
  if (name.size() > kMaxNameHexDigits) name = name.substr(name.size() - kMaxNameHexDigits);
  return tillkit::PrefixDir() + "/opos/" + folder + "/" + name + ".lock";
}

int TakeFileLock(const std::string& path, Long wait_ms, Status& status, std::string& detail) {
  std::error_code ignored;
  // A failure here is not reported, because the open below then fails and gives the reason.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // O_CLOEXEC matters because a descriptor inherited by an exec'd program would keep the flock
  // after this process closed its own.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    detail = path + ": " + std::generic_category().message(errno);
    status = Status::Error(OPOS_E_FAILURE);
    return -1;
  }
  const transport::Deadline deadline(wait_ms == OPOS_FOREVER ? -1 : wait_ms);
  for (;;) {
    // flock has no timeout of its own, so the wait is made of non-blocking tries with sleeps
    // between them.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      status = Status::Ok();
      return fd;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      detail = path + ": " + std::generic_category().message(errno);
      ::close(fd);
      status = Status::Error(OPOS_E_FAILURE);
      return -1;
    }
    const int left = deadline.Left();
    // Checked after the try, so a wait of 0 still makes one attempt. A negative value means no
    // limit.
    if (left == 0) break;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(left < 0 ? kRetryMs : std::min(left, kRetryMs)));
  }
  ::close(fd);
  detail = path + " is held by another program";
  status = Status::Error(OPOS_E_TIMEOUT);
  return -1;
}

}  // namespace opos
