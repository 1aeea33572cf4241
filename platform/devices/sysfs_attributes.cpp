// SPDX-License-Identifier: Apache-2.0
#include "platform/devices/sysfs_attributes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace tillkit::devices {

// Turns sysfs files and links into optional values, so that an entry that is missing or malformed
// becomes an empty result instead of an error to handle. NumberAttribute passes the result of
// ReadAttribute straight to ParseNumber, which hands a missing text on as no number.
std::optional<std::string> ReadAttribute(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n < 0) return std::nullopt;
  std::string text(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<std::string> ReadLink(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  // readlink cuts a long target without saying so; a full buffer may be a cut one and is refused.
  if (n < 0 || n == static_cast<ssize_t>(sizeof buffer)) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<unsigned> NumberAttribute(const std::string& path, int base) {
  return ParseNumber(ReadAttribute(path), base);
}

std::optional<unsigned> ParseNumber(const std::optional<std::string>& text, int base) {
  if (!text) return std::nullopt;
  std::size_t start = 0;
  while (start < text->size() && (*text)[start] == ' ') ++start;
  // Without this, strtoul would turn a blank text into a valid 0.
  if (start == text->size()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text->c_str() + start, &end, base);
  if (*end != '\0' || value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<unsigned>(value);
}

}  // namespace tillkit::devices
