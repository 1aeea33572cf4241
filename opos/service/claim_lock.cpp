// SPDX-License-Identifier: Apache-2.0
#include "opos/service/claim_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "opos/transport/fd_io.h"
#include "platform/environment.h"

namespace opos {

std::string ClaimLock::PathOf(const std::string& device_key) {
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (char c : device_key) {
    const auto u = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    name += kHex[u >> 4];
    name += kHex[u & 15];
  }
  // A file name holds at most 255 bytes; longer keys keep their end, which tells devices apart.
  if (name.size() > 240) name = name.substr(name.size() - 240);
  return tillkit::PrefixDir() + "/opos/claims/" + name + ".lock";
}

Status ClaimLock::Acquire(const std::string& device_key, Long timeout_ms, std::string& detail) {
  if (held()) return Status::Ok();
  const std::string path = PathOf(device_key);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    detail = path + ": " + std::strerror(errno);
    return Status::Error(OPOS_E_FAILURE);
  }
  const transport::Deadline deadline(timeout_ms == OPOS_FOREVER ? -1 : timeout_ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return Status::Ok();
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      detail = path + ": " + std::strerror(errno);
      ::close(fd);
      return Status::Error(OPOS_E_FAILURE);
    }
    const int left = deadline.Left();
    if (left == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 ? 20 : std::min(left, 20)));
  }
  ::close(fd);
  detail = "another program holds the device";
  return Status::Error(OPOS_E_TIMEOUT);
}

void ClaimLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace opos
