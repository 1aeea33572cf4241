// SPDX-License-Identifier: Apache-2.0
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tillkit {
namespace {

std::string Why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::generic_category().message(errno);
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

namespace {

// Writes content to a temporary made with open_flags, flushes it and renames it over path.
bool WriteThrough(const std::string& path, const std::string& temporary, int open_flags,
                  std::string_view content, std::string& error, unsigned mode) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | open_flags,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    error = Why("cannot create", temporary);
    return false;
  }
  bool ok = WriteAll(fd, content);
  if (!ok) error = Why("cannot write", temporary);
  if (ok && ::fdatasync(fd) != 0) {
    ok = false;
    error = Why("cannot flush", temporary);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = Why("cannot close", temporary);
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = Why("cannot rename to", path);
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (!SyncDirectory(DirOf(path))) {
    error = Why("cannot flush the folder of", path);
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileDurably(const std::string& path, std::string_view content, std::string& error,
                      unsigned mode) {
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return WriteThrough(path, temporary, O_EXCL, content, error, mode);
}

bool WriteFileDurablyVia(const std::string& path, const std::string& temporary,
                         std::string_view content, std::string& error, unsigned mode) {
  return WriteThrough(path, temporary, O_TRUNC, content, error, mode);
}

bool RemoveFileDurably(const std::string& path, std::string& error) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return true;
    error = Why("cannot remove", path);
    return false;
  }
  if (!SyncDirectory(DirOf(path))) {
    error = Why("cannot flush the folder of", path);
    return false;
  }
  return true;
}

bool MakeDirectoryDurably(const std::string& path, std::string& error) {
  const std::filesystem::path target(path);
  if (target.has_parent_path() && target.parent_path() != target.root_path() &&
      !MakeDirectoryDurably(target.parent_path().string(), error)) {
    return false;
  }
  if (::mkdir(path.c_str(), 0777) == 0) {
    if (!SyncDirectory(DirOf(path))) {
      error = Why("cannot flush the folder of", path);
      return false;
    }
    return true;
  }
  if (errno == EEXIST) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = path + ": not a folder";
    return false;
  }
  error = Why("cannot make", path);
  return false;
}

}  // namespace tillkit
