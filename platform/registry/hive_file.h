// SPDX-License-Identifier: Apache-2.0
// A hive kept in one REGEDIT4 file, shared by every process of the prefix.
//
// The file holds a compacted base (the whole tree) followed by change records appended as they are made
// (see regedit_format.h). A change is made under an exclusive lock on the hive's lock file: the tree is
// first brought up to the file's newest content, so no process overwrites another's change, then the
// record is appended and flushed to the disk (fdatasync) before the call returns. When the records
// outgrow the base, the whole tree is written to a temporary file, flushed, and renamed over the hive,
// so the file is never seen half written.
//
// Readers take no lock: they read the records appended since they last looked, or the whole file when
// it was replaced. A record still being written, or cut short by a crash, is not applied.
//
// So that reading needs no system call at all while nothing changes, the lock file holds a change
// counter shared by every process (mapped into memory): a writer makes it odd before it touches the
// hive file and even again when done. A reader that finds the counter even and unchanged since its last
// look knows its tree is current; otherwise it checks the file. A writer that crashed leaves the counter
// odd, which only makes readers check the file until the next writer finishes. Writers always check
// the file. (Edit a hive by hand only while no program of the kit runs.)
//
// A file that cannot be read or parsed is never written: every change is refused with
// ERROR_REGISTRY_CORRUPT (or ERROR_ACCESS_DENIED) and the reason, naming the file and the line, is
// reported once on standard error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/hive.h"
#include "platform/registry/hive_undo.h"
#include "platform/win_types.h"

namespace tillkit::registry {

class HiveFile {
 public:
  // seed: the keys a hive has before its file exists (as a freshly installed system has them).
  HiveFile(std::string path, std::string root_name, std::vector<KeyPath> seed = {});
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  // Brings the tree up to the file's content.
  LONG Refresh();
  const Hive& hive() const { return hive_; }
  // Changes whenever the tree does, so that a key found in it may be kept until then.
  std::uint64_t generation() const { return generation_; }
  const std::string& path() const { return path_; }
  // Why the hive cannot be used (file and line), or empty.
  const std::string& error() const { return error_; }

  // Makes one change: under the exclusive lock, with the tree up to date, `edit` checks the request
  // against the tree and records the ops that carry it out (it must not change the tree itself). The
  // ops are applied and made durable before Change returns. A status other than ERROR_SUCCESS from
  // `edit`, or no ops, writes nothing.
  using Edit = std::function<LONG(const Hive&, std::vector<HiveOp>&)>;
  LONG Change(const Edit& edit);

  // Change in three steps, for a transaction that holds the lock across several changes: Lock takes
  // the exclusive lock and brings the tree up to the file's newest content (no other process can
  // change the file until Unlock); CommitLocked appends the ops as one record, flushed once, and
  // applies them to the tree; Unlock lets the lock go. After a failed CommitLocked nothing of the ops
  // is in the file.
  //
  // held: the caller's lock that guards the tree from the process's other threads, or null. It is
  // let go while Lock waits for the file lock and while a commit writes and flushes the file, and
  // held whenever the tree changes. Meanwhile the other threads may read the tree but must neither
  // refresh nor change this hive (the lock order: held before the file lock, never waited for the
  // file lock or the disk while held).
  LONG Lock(std::unique_lock<std::mutex>* held = nullptr);
  LONG CommitLocked(const std::vector<HiveOp>& ops, std::unique_lock<std::mutex>* held = nullptr);
  void Unlock();
  // The record CommitLocked writes for ops, and the same commit from a record kept before (the ops
  // of a commit of several hives, written down first so that a crash between the hives' commits can
  // be completed; see registry_api.cpp). CommitRecordLocked never compacts the file, so the record
  // stays to be found after AppendOffset (where it goes: the end of what was applied, 0 while the
  // file does not exist) until the next commit.
  std::string RecordOf(const std::vector<HiveOp>& ops) const;
  std::size_t AppendOffset() const { return present_ ? consumed_ : 0; }
  // Under the lock: whether a commit can go ahead (its change counter can be mapped), so that a
  // commit of several hives is decided only when each of them can take its record. The disk may
  // still fail the write.
  LONG CheckCommitPossible();
  LONG CommitRecordLocked(std::string_view record, std::unique_lock<std::mutex>* held = nullptr);
  // While the lock is held, a transaction changes the tree itself ahead of the file, through an undo
  // log, and takes its changes back (RollBackUnwritten) before it commits them or when it is dropped:
  // the tree must match the file again before anything else changes it. Both count as a change of
  // the tree (generation).
  void ApplyUnwritten(const HiveOp& op, HiveUndoLog& log);
  void RollBackUnwritten(HiveUndoLog& log);
  bool locked() const { return lock_fd_ >= 0; }

  // When the records appended after the base exceed both this many bytes and the base's size, the
  // file is compacted.
  static constexpr std::size_t kCompactThreshold = std::size_t{256} * 1024;

 private:
  LONG LoadWhole();
  LONG ReadAppended(std::size_t size);
  LONG MarkUnusable(LONG status, std::string message);
  LONG RefreshFromFile();
  LONG CommitRecord(std::string_view record, const std::vector<HiveOp>* ops,
                    std::unique_lock<std::mutex>* held, bool may_compact);
  LONG WriteRecord(const std::string& record);
  LONG ApplyWritten(const std::string& record, const std::vector<HiveOp>* ops);
  const std::uint64_t* MapCounter();
  std::uint64_t* MapCounterOrRefuse(LONG& status);
  LONG WriteReplacement(const std::string& text);
  void Forget();
  void StartFromSeed();

  std::string path_;
  std::string lock_path_;
  int lock_fd_ = -1;  // the lock file while the exclusive lock is held
  std::string root_;
  std::vector<KeyPath> seed_;
  Hive hive_;
  std::uint64_t generation_ = 0;

  // What of the file the tree reflects.
  bool present_ = false;  // the file existed when last read
  // The file last read, kept open: fstat on it tells cheaply whether records were appended, and a
  // link count of 0 that it was replaced or removed.
  int watch_fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::size_t seen_size_ = 0;  // the file's size when last read
  std::size_t consumed_ = 0;   // bytes applied (a torn tail after them is not)
  std::size_t lines_ = 0;      // lines before consumed_
  std::size_t base_end_ = 0;   // where the change records begin
  bool ends_with_newline_ = true;

  // The shared change counter (read-only view) and its value when the tree was last checked.
  const std::uint64_t* counter_ = nullptr;
  std::uint64_t checked_counter_ = 1;  // odd: never checked
  LONG checked_status_ = ERROR_SUCCESS;

  // Set while the file cannot be used; cleared when the file changes.
  LONG unusable_status_ = ERROR_SUCCESS;
  std::string error_;
  struct timespec unusable_mtime_ {};
  std::size_t unusable_size_ = 0;
};

}  // namespace tillkit::registry
