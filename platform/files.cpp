// SPDX-License-Identifier: Apache-2.0
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ansi_text.h"
#include "platform/error_text.h"
#include "platform/win_path.h"

namespace {

// The part before the last slash: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so
// the result can always be passed to stat.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error for a path that could not be opened because it does not exist: the file is missing, or
// the folder it should be in.
DWORD MissingError(const std::string& path) {
  return IsFolder(FolderOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// ENOENT alone doesn't tell a missing file from a missing folder, so it needs a second look at the
// disk; other values map directly.
DWORD OpenError(int error, const std::string& path) {
  if (error == ENOENT) return MissingError(path);
  return tillkit::ErrorFromErrno(error);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Gives up ownership, so the caller can close the descriptor itself and see the result.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Copies until end of file. On false, errno still holds the failing call's error, which the caller
// must save before making other calls.
bool CopyBytes(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // write() may take fewer bytes than asked: if 4096 of 65536 are taken, the next round starts
    // at offset 4096.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

}  // namespace

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName || !*lpExistingFileName || !*lpNewFileName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::string source = tillkit::TranslateWindowsPath(lpExistingFileName);
  const std::string target = tillkit::TranslateWindowsPath(lpNewFileName);
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return Fail(OpenError(errno, source));
  struct stat from {};
  if (::fstat(in.get(), &from) != 0) return Fail(tillkit::ErrorFromErrno(errno));
  // Opening a folder read-only succeeds on Linux, so it has to be refused here.
  if (S_ISDIR(from.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat to {};
  // A failing stat is no error yet: the destination may simply be new, and a missing folder shows
  // up at mkstemp.
  if (::stat(target.c_str(), &to) == 0) {
    // Device and inode identify the file whatever its spelling, hard links included. Tested before
    // bFailIfExists, so this error takes precedence over ERROR_FILE_EXISTS.
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    if (S_ISDIR(to.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
  }
  // Written beside the destination, then put in place in one step.
  std::string temporary = target + ".tillkit-copy-XXXXXX";
  // mkstemp replaces the X's in the string itself, so temporary then holds the real name. Being in
  // the destination's folder keeps the later link or rename within one file system.
  Fd out(::mkstemp(temporary.data()));
  if (!out.ok()) {
    const int error = errno;
    return Fail(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                    : tillkit::ErrorFromErrno(error));
  }
  ::fchmod(out.get(), from.st_mode & 07777);
  const bool copied = CopyBytes(in.get(), out.get());
  // Saved at once, since close and unlink can overwrite errno.
  const int copy_error = errno;
  // close() can report a delayed write error, so its result counts as part of the copy. If copying
  // failed, close is skipped here and the destructor does it.
  if (!copied || ::close(out.release()) != 0) {
    const int error = copied ? errno : copy_error;
    ::unlink(temporary.c_str());
    return Fail(tillkit::ErrorFromErrno(error));
  }
  int placed = 0;
  if (bFailIfExists) {
    // link() refuses an existing name, so a destination that appeared meanwhile is not replaced.
    placed = ::link(temporary.c_str(), target.c_str());
    const int error = errno;
    ::unlink(temporary.c_str());
    if (placed != 0) return Fail(tillkit::ErrorFromErrno(error));
    return TRUE;
  }
  // rename replaces an existing destination atomically, so readers see either the old file or the
  // complete new one.
  placed = ::rename(temporary.c_str(), target.c_str());
  if (placed != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Fail(error == EISDIR ? ERROR_ACCESS_DENIED : tillkit::ErrorFromErrno(error));
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName || !*lpFileName) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string path = tillkit::TranslateWindowsPath(lpFileName);
  if (IsFolder(path)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(path.c_str()) != 0) return Fail(OpenError(errno, path));
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) {
    SetLastError(tillkit::ErrorFromErrno(errno));
    return 0;
  }
  // Names come back in the ANSI code page, as the file operations take them; a folder name GBK cannot
  // hold keeps its bytes, which the path translation also finds.
  const std::string folder = tillkit::Utf8ToAnsi(cwd).value_or(cwd);
  std::free(cwd);
  const auto length = static_cast<DWORD>(folder.size());
  // For a folder of 10 characters, a size of 10 returns 11 and writes nothing, while 11 stores the
  // text and returns 10.
  if (!lpBuffer || nBufferLength <= length) return length + 1;
  std::memcpy(lpBuffer, folder.c_str(), folder.size() + 1);
  return length;
}
