// SPDX-License-Identifier: Apache-2.0
// Files that are either whole or absent, and durable once written: the content goes to a temporary
// file beside the target, is flushed to the disk, renamed over the target, and the folder is flushed
// so that the rename itself survives a power cut. A reader never sees half a file, and a crash leaves
// the old content or the new one. Files are made with mode 0666 and folders 0777, less the umask (in
// a set-group-ID prefix the group's members keep what they write changeable by each other).
//
// A small library of its own (tillkit_durable_file), so that parts that link nothing else of the
// platform (the print service's trust store) write their files the same way.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tillkit {

// A durable file whose content is written in pieces (a picture row by row, bytes as they arrive):
// Open makes the temporary beside path, file() takes the content, Commit flushes it, renames it over
// path and flushes the folder. Destroyed without a successful Commit, it removes the temporary and
// path keeps what it had.
class DurableFileWriter {
 public:
  // The temporary is named by process and call, or is `temporary` when the caller names it (a
  // writer that holds a lock over the file; a temporary left by a crash is then overwritten).
  explicit DurableFileWriter(std::string path, unsigned mode = 0666, std::string temporary = {});
  ~DurableFileWriter();
  DurableFileWriter(const DurableFileWriter&) = delete;
  DurableFileWriter& operator=(const DurableFileWriter&) = delete;

  // Makes the temporary; false with error set when it cannot be made.
  bool Open(std::string& error);
  // Where the content goes (fully buffered; nullptr before a successful Open).
  std::FILE* file() const { return file_; }
  // Puts the content in place; false with error set (path unchanged) when anything of it failed,
  // a write into file() included.
  bool Commit(std::string& error);

 private:
  std::string path_, temporary_;
  unsigned mode_;
  bool named_temporary_;
  std::FILE* file_ = nullptr;
};

// Writes content to path as above; false with error set (nothing changed at path) on failure.
// Writers of one file at once each use their own temporary (named by process and call).
// mode: what the file is made with, less the umask (0600 for a private key: only its owner reads it).
bool WriteFileDurably(const std::string& path, std::string_view content, std::string& error,
                      unsigned mode = 0666);

// The same through a temporary the caller names, for a writer that holds a lock over the file: one
// temporary left by a crash is then overwritten by the next writer instead of piling up.
bool WriteFileDurablyVia(const std::string& path, const std::string& temporary,
                         std::string_view content, std::string& error, unsigned mode = 0666);

// Removes path and flushes its folder; a file already gone is no error.
bool RemoveFileDurably(const std::string& path, std::string& error);

// Makes the folder and missing parents, flushing each new entry into its parent.
bool MakeDirectoryDurably(const std::string& path, std::string& error);

// Flushes a folder's entries (after a rename or an unlink in it) to the disk.
bool SyncDirectory(const std::string& dir);

}  // namespace tillkit
