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
#include <utility>

namespace tillkit {
namespace {

// Writes, removes and creates files and folders so that each change is flushed along with the
// folder that holds it. A writer goes through Open, writes to file(), then Commit; file_ is set
// only between a successful Open and the Commit, which tells the destructor whether a temporary is
// left to remove. Failures are described from errno, so the text must be built before another call
// changes it.
std::string Why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::generic_category().message(errno);
}

// A bare name gives ".", "/a" gives "/", and "/a/b" gives "/a".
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

DurableFileWriter::DurableFileWriter(std::string path, unsigned mode, std::string temporary)
    : path_(std::move(path)),
      temporary_(std::move(temporary)),
      mode_(mode),
      named_temporary_(!temporary_.empty()) {
  if (!named_temporary_) {
    static std::atomic<unsigned> counter{0};
    // The process id separates processes and the counter separates writers within one. Staying
    // beside the target keeps both names in one folder, since rename cannot cross file systems.
    temporary_ =
        path_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  }
}

DurableFileWriter::~DurableFileWriter() {
  if (!file_) return;
  std::fclose(file_);
  ::unlink(temporary_.c_str());
}

bool DurableFileWriter::Open(std::string& error) {
  // A temporary of our own naming must be new (O_EXCL); a named one may be a crashed writer's.
  const int fd = ::open(temporary_.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | (named_temporary_ ? O_TRUNC : O_EXCL),
                        static_cast<mode_t>(mode_));
  if (fd < 0) {
    error = Why("cannot create", temporary_);
    return false;
  }
  // On success the stream owns the descriptor, and fclose closes both.
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    error = Why("cannot create", temporary_);
    ::close(fd);
    ::unlink(temporary_.c_str());
    return false;
  }
  return true;
}

bool DurableFileWriter::Commit(std::string& error) {
  if (!file_) {
    error = "cannot write " + temporary_ + ": not open";
    return false;
  }
  // Cleared first, so that the destructor neither closes the stream again nor unlinks a temporary
  // already dealt with here.
  std::FILE* file = std::exchange(file_, nullptr);
  bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
  if (!ok) error = Why("cannot write", temporary_);
  // The data must be on the disk before the rename, or a crash could leave the new name on missing
  // content. fflush comes earlier because fdatasync knows nothing of the stdio buffer.
  if (ok && ::fdatasync(::fileno(file)) != 0) {
    ok = false;
    error = Why("cannot flush", temporary_);
  }
  // The stream is closed even after a failure; testing ok second keeps the first error's text.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = Why("cannot close", temporary_);
  }
  if (ok && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    ok = false;
    error = Why("cannot rename to", path_);
  }
  if (!ok) {
    ::unlink(temporary_.c_str());
    return false;
  }
  if (!SyncDirectory(DirOf(path_))) {
    error = Why("cannot flush the folder of", path_);
    return false;
  }
  return true;
}

namespace {

bool WriteThrough(DurableFileWriter& writer, std::string_view content, std::string& error) {
  if (!writer.Open(error)) return false;
  // A short write leaves the stream's error flag set, which Commit reports.
  std::fwrite(content.data(), 1, content.size(), writer.file());
  return writer.Commit(error);
}

}  // namespace

bool WriteFileDurably(const std::string& path, std::string_view content, std::string& error,
                      unsigned mode) {
  DurableFileWriter writer(path, mode);
  return WriteThrough(writer, content, error);
}

bool WriteFileDurablyVia(const std::string& path, const std::string& temporary,
                         std::string_view content, std::string& error, unsigned mode) {
  DurableFileWriter writer(path, mode, temporary);
  return WriteThrough(writer, content, error);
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
  // Parents come first: "/a/b/c" makes "/a", then "/a/b", then itself. The recursion ends below
  // the root or at a relative path's first component.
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
  // An existing folder is success, also when another process made it meanwhile; stat follows
  // links, so a link to a folder counts too.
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
