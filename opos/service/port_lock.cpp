// SPDX-License-Identifier: Apache-2.0
#include "opos/service/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/environment.h"

namespace opos {

PortLock::PortLock(const std::string& port) {
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (char c : port.substr(0, 100)) {
    const auto u = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    name += kHex[u >> 4];
    name += kHex[u & 15];
  }
  const std::string dir = tillkit::PrefixDir() + "/opos/ports";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  fd_ = ::open((dir + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

PortLock::~PortLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace opos
