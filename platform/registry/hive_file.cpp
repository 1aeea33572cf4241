// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/registry/regedit_format.h"

namespace tillkit::registry {
namespace {

// A file descriptor closed on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

LONG StatusOfErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_WRITE_FAULT;
  }
}

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool ReadAll(int fd, std::string& out, std::size_t size, off_t offset) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // the file shrank meanwhile; read what is there
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

HiveFile::HiveFile(std::string path, std::string root_name, std::vector<KeyPath> seed)
    : path_(std::move(path)),
      lock_path_(path_ + ".lock"),
      root_(std::move(root_name)),
      seed_(std::move(seed)) {
  StartFromSeed();
}

HiveFile::~HiveFile() {
  Unlock();
  Forget();
  if (counter_) ::munmap(const_cast<std::uint64_t*>(counter_), sizeof(std::uint64_t));
}

namespace {

std::uint64_t LoadCounter(const std::uint64_t* counter) {
  return std::atomic_ref<std::uint64_t>(*const_cast<std::uint64_t*>(counter))
      .load(std::memory_order_acquire);
}

// Maps the counter of an open lock file for writing, growing the file to hold it.
std::uint64_t* MapCounterForWriting(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return nullptr;
  if (st.st_size < static_cast<off_t>(sizeof(std::uint64_t)) &&
      ::ftruncate(fd, sizeof(std::uint64_t)) != 0) {
    return nullptr;
  }
  void* map = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return map == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(map);
}

void BumpCounter(std::uint64_t* counter) {
  std::atomic_ref<std::uint64_t>(*counter).fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace

const std::uint64_t* HiveFile::MapCounter() {
  if (counter_ || !present_) return counter_;
  // A hive written by the kit has its lock file; one copied in from elsewhere gets it here, so that
  // its readers too can skip the file checks.
  Fd fd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.ok()) fd = Fd(::open(lock_path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return nullptr;
  if (st.st_size < static_cast<off_t>(sizeof(std::uint64_t)) &&
      ::ftruncate(fd.get(), sizeof(std::uint64_t)) != 0) {
    return nullptr;
  }
  void* map = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ, MAP_SHARED, fd.get(), 0);
  if (map != MAP_FAILED) counter_ = static_cast<const std::uint64_t*>(map);
  return counter_;
}

void HiveFile::StartFromSeed() {
  Forget();
  for (const auto& path : seed_) hive_.Apply(HiveOp{HiveOp::CreateKey, path, {}});
}

void HiveFile::Forget() {
  ++generation_;
  if (watch_fd_ >= 0) ::close(watch_fd_);
  watch_fd_ = -1;
  hive_.Clear();
  present_ = false;
  dev_ = 0;
  ino_ = 0;
  seen_size_ = consumed_ = lines_ = base_end_ = 0;
  ends_with_newline_ = true;
}

LONG HiveFile::MarkUnusable(LONG status, std::string message) {
  Forget();
  const bool new_error = message != error_;
  unusable_status_ = status;
  error_ = std::move(message);
  if (new_error) {
    std::fprintf(stderr,
                 "tillkit: registry hive %s; it is left as it is and no change is written to it\n",
                 error_.c_str());
  }
  return status;
}

LONG HiveFile::Refresh() {
  const std::uint64_t* counter = MapCounter();
  const std::uint64_t seen = counter ? LoadCounter(counter) : 1;
  if (seen == checked_counter_ && (seen & 1) == 0) return checked_status_;
  checked_status_ = RefreshFromFile();
  checked_counter_ = seen;
  return checked_status_;
}

LONG HiveFile::RefreshFromFile() {
  struct stat st {};
  if (present_ && unusable_status_ == ERROR_SUCCESS && ::fstat(watch_fd_, &st) == 0 &&
      st.st_nlink > 0) {
    // Still the file that was read: what was applied never changes (writers only cut off a torn tail
    // after it and append), so only the bytes after it can be new. Those are read again whatever the
    // size: a torn record may have been cut off and replaced by a record exactly as long.
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > consumed_) return ReadAppended(size);
    if (size == consumed_) {
      seen_size_ = size;  // a torn tail was cut off
      return ERROR_SUCCESS;
    }
    return LoadWhole();  // shrank below what was read: rewritten in place
  }
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      // No file yet (or it was removed): the hive of a fresh system.
      if (present_ || unusable_status_ != ERROR_SUCCESS) StartFromSeed();
      unusable_status_ = ERROR_SUCCESS;
      error_.clear();
      return ERROR_SUCCESS;
    }
    return MarkUnusable(StatusOfErrno(errno),
                        path_ + ": cannot be read: " + std::generic_category().message(errno));
  }
  if (unusable_status_ != ERROR_SUCCESS) {
    // Unchanged since it was found unusable: refuse at once.
    if (st.st_ino == ino_ && st.st_mtim.tv_sec == unusable_mtime_.tv_sec &&
        st.st_mtim.tv_nsec == unusable_mtime_.tv_nsec &&
        static_cast<std::size_t>(st.st_size) == unusable_size_) {
      return unusable_status_;
    }
    return LoadWhole();
  }
  return LoadWhole();
}

LONG HiveFile::LoadWhole() {
  Forget();
  Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  std::string text;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 ||
      !ReadAll(fd.get(), text, static_cast<std::size_t>(st.st_size), 0)) {
    if (errno == ENOENT) {
      StartFromSeed();
      return ERROR_SUCCESS;
    }
    const LONG status =
        MarkUnusable(StatusOfErrno(errno),
                     path_ + ": cannot be read: " + std::generic_category().message(errno));
    unusable_mtime_ = st.st_mtim;
    unusable_size_ = static_cast<std::size_t>(st.st_size);
    return status;
  }
  const ParseOutcome parsed = ParseRegedit(text, 0, 1, root_, hive_);
  if (!parsed.ok) {
    const LONG status =
        MarkUnusable(ERROR_REGISTRY_CORRUPT,
                     path_ + ", line " + std::to_string(parsed.line) + ": " + parsed.error);
    ino_ = st.st_ino;
    unusable_mtime_ = st.st_mtim;
    unusable_size_ = static_cast<std::size_t>(st.st_size);
    return status;
  }
  unusable_status_ = ERROR_SUCCESS;
  error_.clear();
  present_ = true;
  watch_fd_ = fd.release();
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  seen_size_ = text.size();
  consumed_ = parsed.consumed;
  lines_ = parsed.lines_consumed;
  base_end_ = parsed.first_change == std::string_view::npos ? consumed_ : parsed.first_change;
  ends_with_newline_ = consumed_ == 0 || text[consumed_ - 1] == '\n';
  return ERROR_SUCCESS;
}

LONG HiveFile::ReadAppended(std::size_t size) {
  std::string text;
  if (!ReadAll(watch_fd_, text, size - consumed_, static_cast<off_t>(consumed_)))
    return LoadWhole();
  const ParseOutcome parsed = ParseRegedit(text, consumed_, lines_ + 1, root_, hive_);
  if (!parsed.ok) return LoadWhole();  // reports the error with the whole file's line numbers
  if (parsed.consumed > consumed_) ++generation_;
  seen_size_ = consumed_ + text.size();
  if (parsed.consumed > consumed_)
    ends_with_newline_ = text[parsed.consumed - consumed_ - 1] == '\n';
  consumed_ = parsed.consumed;
  lines_ = parsed.lines_consumed;
  return ERROR_SUCCESS;
}

namespace {

// Lets a held lock go for its own lifetime (nothing when there is none).
class LetGo {
 public:
  explicit LetGo(std::unique_lock<std::mutex>* held) : held_(held) {
    if (held_) held_->unlock();
  }
  ~LetGo() {
    if (held_) held_->lock();
  }
  LetGo(const LetGo&) = delete;
  LetGo& operator=(const LetGo&) = delete;

 private:
  std::unique_lock<std::mutex>* held_;
};

}  // namespace

LONG HiveFile::Lock(std::unique_lock<std::mutex>* held) {
  if (lock_fd_ >= 0) return ERROR_SUCCESS;
  Fd lock;
  LONG status = ERROR_SUCCESS;
  {
    // Only the paths are used here, which never change: nothing of the hive is touched unheld.
    LetGo let_go(held);
    lock = Fd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    std::string error;
    if (!lock.ok() && errno == ENOENT && MakeDirectoryDurably(FolderOf(path_), error)) {
      lock = Fd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                       0666));  // the first in a new prefix
    }
    if (!lock.ok()) status = StatusOfErrno(errno);
    while (lock.ok() && ::flock(lock.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        status = ERROR_WRITE_FAULT;
        break;
      }
    }
  }
  if (status != ERROR_SUCCESS) return status;
  // The lock is released when the lock file closes. A writer always checks the file itself.
  checked_counter_ = 1;
  status = Refresh();
  if (status != ERROR_SUCCESS) return status;
  lock_fd_ = lock.release();
  return ERROR_SUCCESS;
}

void HiveFile::Unlock() {
  if (lock_fd_ < 0) return;
  ::close(lock_fd_);
  lock_fd_ = -1;
  checked_counter_ = 1;  // look at the file once more before trusting the counter
}

LONG HiveFile::CommitLocked(const std::vector<HiveOp>& ops, std::unique_lock<std::mutex>* held) {
  if (lock_fd_ < 0) return ERROR_INVALID_HANDLE;
  if (ops.empty()) return ERROR_SUCCESS;
  return CommitRecord(RecordOf(ops), &ops, held, true);
}

std::string HiveFile::RecordOf(const std::vector<HiveOp>& ops) const {
  return SerializeChange(ops, root_);
}

// Without the counter, other processes would trust their trees and never see a change: the write is
// refused rather than made unseen.
std::uint64_t* HiveFile::MapCounterOrRefuse(LONG& status) {
  std::uint64_t* counter = MapCounterForWriting(lock_fd_);
  if (!counter) {
    const int err = errno;
    std::fprintf(
        stderr,
        "tillkit: registry hive %s: the change counter in %s cannot be mapped (%s); the change "
        "is refused\n",
        path_.c_str(), lock_path_.c_str(), std::generic_category().message(err).c_str());
    status = StatusOfErrno(err);
  }
  return counter;
}

LONG HiveFile::CheckCommitPossible() {
  if (lock_fd_ < 0) return ERROR_INVALID_HANDLE;
  LONG status = ERROR_SUCCESS;
  if (std::uint64_t* counter = MapCounterOrRefuse(status)) ::munmap(counter, sizeof(std::uint64_t));
  return status;
}

LONG HiveFile::CommitRecordLocked(std::string_view record, std::unique_lock<std::mutex>* held) {
  if (lock_fd_ < 0) return ERROR_INVALID_HANDLE;
  return CommitRecord(record, nullptr, held, false);
}

// Appends a record under the lock: its ops applied to the tree as they are (ops given), or read back
// from the record's text. The file is written and flushed with `held` let go; the tree changes
// with it held.
LONG HiveFile::CommitRecord(std::string_view text, const std::vector<HiveOp>* ops,
                            std::unique_lock<std::mutex>* held, bool may_compact) {
  LONG status = ERROR_SUCCESS;
  std::uint64_t* counter = MapCounterOrRefuse(status);
  if (!counter) return status;
  if ((LoadCounter(counter) & 1) == 0) BumpCounter(counter);  // odd: a change is under way
  std::string record(text);
  {
    LetGo let_go(held);
    if (!present_) status = WriteReplacement(SerializeHive(hive_, root_));
    if (status == ERROR_SUCCESS) {
      if (!ends_with_newline_) record.insert(record.begin(), '\n');
      status = WriteRecord(record);
    }
  }
  if (status == ERROR_SUCCESS) {
    status = ApplyWritten(record, ops);
  } else {
    Forget();  // read the file again before the next use
    checked_counter_ = 1;
  }
  const std::size_t journal = consumed_ - base_end_;
  if (status == ERROR_SUCCESS && may_compact && journal > kCompactThreshold &&
      journal > base_end_) {
    // A failed compaction loses nothing: the records stay valid.
    const std::string base = SerializeHive(hive_, root_);
    LetGo let_go(held);
    WriteReplacement(base);
  }
  BumpCounter(counter);  // even: done
  ::munmap(counter, sizeof(std::uint64_t));
  return status;
}

void HiveFile::ApplyUnwritten(const HiveOp& op, HiveUndoLog& log) {
  log.Apply(hive_, op);
  ++generation_;
}

void HiveFile::RollBackUnwritten(HiveUndoLog& log) {
  if (log.empty()) return;
  if (!log.RollBack(hive_)) {
    // The tree no longer matches what the log knows: read it again from the file, which the
    // transaction has not touched.
    LoadWhole();
    checked_counter_ = 1;
  }
  ++generation_;
}

LONG HiveFile::Change(const Edit& edit) {
  LONG status = Lock();
  if (status != ERROR_SUCCESS) return status;
  std::vector<HiveOp> ops;
  status = edit(hive_, ops);
  if (status == ERROR_SUCCESS) status = CommitLocked(ops);
  Unlock();
  return status;
}

// Writes a record after what was applied and flushes it; the tree is not touched.
LONG HiveFile::WriteRecord(const std::string& record) {
  Fd fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.ok()) return StatusOfErrno(errno);
  // A torn record left by a crashed writer is cut off before the new one goes in its place.
  if (seen_size_ > consumed_ && ::ftruncate(fd.get(), static_cast<off_t>(consumed_)) != 0) {
    return StatusOfErrno(errno);
  }
  if (!WriteAll(fd.get(), record.data(), record.size(), static_cast<off_t>(consumed_)) ||
      ::fdatasync(fd.get()) != 0) {
    const LONG status = StatusOfErrno(errno);
    // Take the partial record back; were that to fail too, readers still skip it as torn.
    if (::ftruncate(fd.get(), static_cast<off_t>(consumed_)) == 0) ::fdatasync(fd.get());
    return status;
  }
  return ERROR_SUCCESS;
}

// Takes a record just written into the tree.
LONG HiveFile::ApplyWritten(const std::string& record, const std::vector<HiveOp>* ops) {
  if (!ops) {
    // Read back as every other process reads it.
    seen_size_ = consumed_;
    return ReadAppended(consumed_ + record.size());
  }
  for (const auto& op : *ops) hive_.Apply(op);
  ++generation_;
  consumed_ += record.size();
  seen_size_ = consumed_;
  lines_ += static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
  ends_with_newline_ = true;
  return ERROR_SUCCESS;
}

LONG HiveFile::WriteReplacement(const std::string& text) {
  // One temporary name: the lock is held, and one left by a crash is overwritten by the next writer.
  std::string error;
  const bool written = WriteFileDurablyVia(path_, path_ + ".tmp", text, error);
  const int err = errno;
  // Only the folder's flush can fail after the rename: the file is then replaced all the same.
  struct stat st {};
  const bool replaced = written || (::stat(path_.c_str(), &st) == 0 &&
                                    (!present_ || st.st_ino != ino_ || st.st_dev != dev_));
  if (!replaced) return StatusOfErrno(err);
  if (watch_fd_ >= 0) ::close(watch_fd_);
  watch_fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  present_ = watch_fd_ >= 0 && ::fstat(watch_fd_, &st) == 0;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  seen_size_ = consumed_ = base_end_ = text.size();
  lines_ = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  ends_with_newline_ = true;
  return ERROR_SUCCESS;
}

}  // namespace tillkit::registry
