// SPDX-License-Identifier: Apache-2.0
// The registry operations over the hive files of the prefix.
//
// An open key is a handle naming its hive and its path; every operation finds the key anew in the
// hive's newest content, so a key deleted by another process gives ERROR_KEY_DELETED. All operations
// are serialised by one lock of the process. A key under a live root (live_keys.h) is read from its
// source instead, outside that lock, and cannot be changed.
//
// A transaction (RegTransaction) holds its hive's file lock from start to commit. The operations of
// the thread that opened it change the hive's tree in place, through an undo log, and collect the
// changes, which the commit appends as one record; so starting one costs nothing whatever the hive's
// size. Dropped, the log takes the changes back. Other threads read the hive as committed: while the
// transaction has changes they read a copy of the tree with them taken back, made when one of them
// first reads (other threads seldom read while a transaction is open). Their changes to the hive wait
// until the transaction ends (the file lock would make them wait anyway, and they must not wait while
// holding the process's lock).
//
// Lock order: g_mutex first, then the hives' file locks, HKEY_LOCAL_MACHINE's before
// HKEY_CURRENT_USER's (PrefixHives). g_mutex is never held while waiting: a thread that needs a
// hive's file lock registers itself as the hive's holder (g_holders; other threads of the process
// that want to change the hive wait for it on g_hive_released, letting g_mutex go) and waits for the
// file lock with g_mutex let go; a commit writes and flushes the file with g_mutex let go too
// (HiveFile's `held`). While a thread of the process has a hive's file lock, no other process can
// change the file, so the other threads read the tree as it is without looking at the file, and only
// the holder touches it; it changes the tree only with g_mutex held. So while another process holds
// a transaction, or the disk is slow, the threads of this process go on reading.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "platform/durable_file.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/live_keys.h"
#include "platform/registry/reg_name.h"

namespace {

using tillkit::registry::Hive;
using tillkit::registry::HiveFile;
using tillkit::registry::HiveOp;
using tillkit::registry::HiveUndoLog;
using tillkit::registry::KeyPath;
using tillkit::registry::LiveKeySource;
using tillkit::registry::RegKey;
using tillkit::registry::RegValue;

constexpr std::size_t kMaxKeyNameElement = 255;
constexpr std::size_t kMaxValueName = 16383;

struct KeyHandle {
  HiveFile* hive;
  KeyPath path;
  REGSAM access;
  // The key as last found, valid while the hive's generation is unchanged.
  mutable const RegKey* found = nullptr;
  mutable std::uint64_t found_generation = 0;
  // A key of a live part: its source and the path under the source's root.
  LiveKeySource* live = nullptr;
  KeyPath live_below{};
};

// The hives of one prefix, with the handles that stand for their root keys.
//
// Lock order: a process that needs the file locks of both hives takes HKEY_LOCAL_MACHINE's first and
// HKEY_CURRENT_USER's second, never the other way round; a thread holding a transaction on
// HKEY_CURRENT_USER cannot start one on HKEY_LOCAL_MACHINE (RegTransaction refuses). So two processes
// that each need both hives never wait on each other. Within the process, g_mutex comes before any
// file lock.
struct PrefixHives {
  std::string dir;
  std::unique_ptr<HiveFile> machine, user;
  KeyHandle machine_root, user_root, classes_root;

  // The position of a hive in the lock order.
  int Rank(const HiveFile* file) const { return file == machine.get() ? 0 : 1; }
  HiveFile* Other(const HiveFile* file) const {
    return file == machine.get() ? user.get() : machine.get();
  }
  // A commit of both hives that has been decided but may not be in both files yet (see CommitHives).
  std::string PendingPath() const { return dir + "/commit.pending"; }
};

std::mutex g_mutex;
std::unordered_set<KeyHandle*> g_handles;
std::map<std::string, PrefixHives>
    g_prefixes;  // by registry folder: tests point the prefix elsewhere

// An open transaction on one hive.
struct Transaction {
  PrefixHives* hives;
  HiveFile* file;
  std::thread::id owner;
  HiveUndoLog undo;         // the changes, made in the hive's tree ahead of the file
  std::vector<HiveOp> ops;  // the same changes, for the record the commit writes
  // The tree without the changes, for other threads; made when one first reads. Nothing else can
  // change the committed hive while the transaction is open, so it stays right until the end.
  std::optional<Hive> committed;
};
std::map<const HiveFile*, Transaction*> g_transactions;  // at most one per hive
// The thread of this process that holds (or waits for) each hive's file lock.
std::map<const HiveFile*, std::thread::id> g_holders;
std::condition_variable g_hive_released;

bool OtherThreadHolds(const HiveFile* file) {
  const auto it = g_holders.find(file);
  return it != g_holders.end() && it->second != std::this_thread::get_id();
}

// Whether the calling thread holds a hive ranked after `file` in the lock order.
bool HoldsLaterHive(const PrefixHives& hives, const HiveFile* file) {
  for (const auto& [held, owner] : g_holders) {
    if (owner == std::this_thread::get_id() && hives.Rank(held) > hives.Rank(file)) return true;
  }
  return false;
}

// The open transaction of the calling thread on a hive, or nullptr.
Transaction* OwnTransaction(const HiveFile* file) {
  const auto it = g_transactions.find(file);
  return it != g_transactions.end() && it->second->owner == std::this_thread::get_id() ? it->second
                                                                                       : nullptr;
}

PrefixHives& HivesOfPrefix() {
  const std::string dir = tillkit::RegistryDir();
  auto& hives = g_prefixes[dir];
  if (!hives.machine) {
    hives.dir = dir;
    // The top keys every system has from the start.
    hives.machine = std::make_unique<HiveFile>(
        dir + "/HKLM.reg", "HKEY_LOCAL_MACHINE",
        std::vector<KeyPath>{
            {"HARDWARE"}, {"SAM"}, {"SECURITY"}, {"SOFTWARE", "Classes"}, {"SYSTEM"}});
    hives.user = std::make_unique<HiveFile>(dir + "/HKCU.reg", "HKEY_CURRENT_USER",
                                            std::vector<KeyPath>{{"Software"}});
    hives.machine_root = {hives.machine.get(), {}, KEY_ALL_ACCESS, nullptr, 0};
    hives.user_root = {hives.user.get(), {}, KEY_ALL_ACCESS, nullptr, 0};
    hives.classes_root = {hives.machine.get(), {"SOFTWARE", "Classes"}, KEY_ALL_ACCESS, nullptr, 0};
  }
  return hives;
}

// The handle behind hKey (a root key stands for the root of its hive), or nullptr for an invalid one.
const KeyHandle* Resolve(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE) return &HivesOfPrefix().machine_root;
  if (hKey == HKEY_CURRENT_USER) return &HivesOfPrefix().user_root;
  if (hKey == HKEY_CLASSES_ROOT) return &HivesOfPrefix().classes_root;
  auto* handle = reinterpret_cast<KeyHandle*>(hKey);
  return g_handles.count(handle) ? handle : nullptr;
}

bool IsRootKey(HKEY hKey) {
  const auto v = reinterpret_cast<std::uintptr_t>(hKey);
  return v >= 0x80000000u && v <= 0x80000003u;
}

bool HasLineBreak(const char* name) { return std::strpbrk(name, "\r\n") != nullptr; }

// Checks and splits a sub path: ERROR_BAD_PATHNAME for a leading backslash, ERROR_INVALID_PARAMETER
// for an element that is too long or holds a line break.
LONG SplitSubPath(LPCSTR sub, KeyPath& out) {
  out.clear();
  if (!sub || !*sub) return ERROR_SUCCESS;
  if (sub[0] == '\\') return ERROR_BAD_PATHNAME;
  if (HasLineBreak(sub)) return ERROR_INVALID_PARAMETER;
  out = tillkit::registry::SplitKeyPath(sub);
  for (const auto& element : out) {
    if (element.size() > kMaxKeyNameElement) return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

KeyPath Join(const KeyPath& base, const KeyPath& sub) {
  KeyPath path = base;
  path.insert(path.end(), sub.begin(), sub.end());
  return path;
}

HKEY NewHandle(HiveFile* hive, KeyPath path, REGSAM access) {
  auto* handle = new KeyHandle{hive, std::move(path), access, nullptr, 0};
  g_handles.insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

// Finds the key of an open handle in its hive's newest content.
LONG FindKey(const KeyHandle& handle, const RegKey*& key) {
  if (const auto open = g_transactions.find(handle.hive); open != g_transactions.end()) {
    // The transaction's lock keeps the tree at the file's newest content: nothing to refresh. Its
    // changes are in the tree; another thread reads around them.
    Transaction& transaction = *open->second;
    if (transaction.owner != std::this_thread::get_id() && !transaction.undo.empty()) {
      if (!transaction.committed)
        transaction.committed = transaction.undo.Before(handle.hive->hive());
      key = transaction.committed->Find(handle.path);
      return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }
  } else if (handle.hive->locked()) {
    // A thread of this process holds the file lock: the tree is the file's newest content, and only
    // that thread may touch the file's state.
  } else if (const LONG status = handle.hive->Refresh(); status != ERROR_SUCCESS) {
    return status;
  }
  if (!handle.found || handle.found_generation != handle.hive->generation()) {
    handle.found = handle.hive->hive().Find(handle.path);
    handle.found_generation = handle.hive->generation();
  }
  key = handle.found;
  return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The handle behind hKey for a change: waits (letting the process's lock go) while another thread
// holds the handle's hive.
const KeyHandle* ResolveForChange(std::unique_lock<std::mutex>& lock, HKEY hKey) {
  while (true) {
    const KeyHandle* handle = Resolve(hKey);
    if (!handle || !OtherThreadHolds(handle->hive)) return handle;
    g_hive_released.wait(lock);
  }
}

// A commit of both hives is all or nothing, though each hive is its own file. It is decided by
// writing the records of both to the pending file (flushed, with its folder) while both hives are
// locked; then each hive's record is appended; then the pending file is removed. A crash between the
// two appends leaves the pending file: whoever next takes a hive's lock (any writer, any transaction,
// reg export) first takes both locks in order and appends what is missing, however far the crashed
// commit got. The pending file holds, for each hive, a line "; hive NAME SIZE OFFSET" and then SIZE
// bytes of record, which goes after OFFSET of the hive's file; completing it appends only the records
// not found there (a record is found exactly: it is not compacted away before the next commit, and
// "; change" begins no line of a base), so no record is applied twice.
constexpr std::string_view kPendingHive = "; hive ";

std::string FileName(const HiveFile* file) {
  const std::string& path = file->path();
  return path.substr(path.rfind('/') + 1);
}

// Appends the records of a pending commit to their hives, both locked by this thread, and removes it.
LONG CompletePendingCommit(PrefixHives& hives, std::unique_lock<std::mutex>& lock) {
  std::ifstream in(hives.PendingPath(), std::ios::binary);
  if (!in) return ERROR_SUCCESS;  // completed meanwhile by another process
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  struct Record {
    HiveFile* file;
    std::string_view text;
    std::size_t offset;
  };
  std::vector<Record> records;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line =
        std::string_view(text).substr(at, end == std::string::npos ? 0 : end - at);
    std::istringstream fields(std::string(line.substr(std::min(line.size(), kPendingHive.size()))));
    std::string name;
    std::size_t size = 0, offset = 0;
    HiveFile* file = nullptr;
    if (line.substr(0, kPendingHive.size()) == kPendingHive && (fields >> name >> size >> offset)) {
      file = name == FileName(hives.machine.get()) ? hives.machine.get()
             : name == FileName(hives.user.get())  ? hives.user.get()
                                                   : nullptr;
    }
    if (!file || size > text.size() - end - 1) {
      std::fprintf(
          stderr,
          "tillkit: registry: %s cannot be read; no change is written until it is mended or "
          "removed by hand\n",
          hives.PendingPath().c_str());
      return ERROR_REGISTRY_CORRUPT;
    }
    records.push_back(Record{file, std::string_view(text).substr(end + 1, size), offset});
    at = end + 1 + size;
  }
  for (const Record& record : records) {
    std::ifstream hive(record.file->path(), std::ios::binary);
    std::ostringstream hive_text;
    hive_text << hive.rdbuf();
    const std::string content = hive_text.str();
    if (content.size() > record.offset &&
        content.find(record.text, record.offset) != std::string::npos)
      continue;
    if (const LONG status = record.file->CommitRecordLocked(record.text, &lock);
        status != ERROR_SUCCESS) {
      return status;
    }
  }
  std::string error;
  lock.unlock();
  const bool removed = tillkit::RemoveFileDurably(hives.PendingPath(), error);
  lock.lock();
  if (!removed) {
    std::fprintf(stderr, "tillkit: registry: %s\n", error.c_str());
    return ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

bool PendingCommitExists(const PrefixHives& hives) {
  struct stat st {};
  return ::stat(hives.PendingPath().c_str(), &st) == 0;
}

// The hives a hive belongs with (found without asking the environment for the prefix again).
PrefixHives& HivesOf(const HiveFile* file) {
  for (auto& [dir, hives] : g_prefixes) {
    if (hives.machine.get() == file || hives.user.get() == file) return hives;
  }
  return HivesOfPrefix();  // not reached: every hive belongs to a prefix
}

// Lets go of a hive's file lock held by the calling thread.
void ReleaseHive(HiveFile* file) {
  file->Unlock();
  g_holders.erase(file);
  g_hive_released.notify_all();
}

// Takes a hive's file lock for the calling thread, which holds no hive ranked after it: waits while
// another thread of the process holds it, then for the file lock with the process's lock let go, and
// completes a pending commit of both hives first.
LONG HoldHive(std::unique_lock<std::mutex>& lock, PrefixHives& hives, HiveFile* file) {
  while (OtherThreadHolds(file)) g_hive_released.wait(lock);
  g_holders[file] = std::this_thread::get_id();
  LONG status = file->Lock(&lock);
  if (status == ERROR_SUCCESS && PendingCommitExists(hives)) {
    HiveFile* other = hives.Other(file);
    if (const auto holder = g_holders.find(other); holder != g_holders.end()) {
      // This thread holds both already. One left while another thread holds the other hive (its
      // completion failed when that thread took it) waits for the next writer after it.
      if (holder->second == std::this_thread::get_id()) status = CompletePendingCommit(hives, lock);
    } else {
      // Both locks are needed, in order; the other threads keep waiting for this one meanwhile.
      g_holders[other] = std::this_thread::get_id();
      HiveFile* first = hives.machine.get();
      HiveFile* second = hives.user.get();
      if (file == second) file->Unlock();
      status = first->Lock(&lock);
      if (status == ERROR_SUCCESS) status = second->Lock(&lock);
      if (status == ERROR_SUCCESS) status = CompletePendingCommit(hives, lock);
      ReleaseHive(other);
    }
  }
  if (status != ERROR_SUCCESS) ReleaseHive(file);
  return status;
}

// Makes one change of a hive: inside the calling thread's transaction on it, or at once as one
// durable record.
LONG ChangeHive(std::unique_lock<std::mutex>& lock, HiveFile* file, const HiveFile::Edit& edit) {
  Transaction* own = OwnTransaction(file);
  if (!own) {
    PrefixHives& hives = HivesOf(file);
    if (HoldsLaterHive(hives, file)) return ERROR_NOT_SUPPORTED;  // against the lock order
    LONG status = HoldHive(lock, hives, file);
    if (status != ERROR_SUCCESS) return status;
    std::vector<HiveOp> ops;
    status = edit(file->hive(), ops);
    if (status == ERROR_SUCCESS) status = file->CommitLocked(ops, &lock);
    ReleaseHive(file);
    return status;
  }
  std::vector<HiveOp> ops;
  const LONG status = edit(file->hive(), ops);
  if (status != ERROR_SUCCESS) return status;
  for (auto& op : ops) {
    file->ApplyUnwritten(op, own->undo);
    own->ops.push_back(std::move(op));
  }
  return ERROR_SUCCESS;
}

// The key a read operation works on: found in its hive while the lock is held, or computed by a live
// source after the lock was let go (the source may use the registry itself).
struct KeyToRead {
  std::unique_lock<std::mutex> lock{g_mutex};
  const RegKey* key = nullptr;
  std::unique_ptr<RegKey> live;
};

// Finds the key of an open handle that needs the access rights `needed`, for reading.
LONG FindKeyToRead(HKEY hKey, REGSAM needed, KeyToRead& out) {
  const KeyHandle* handle = Resolve(hKey);
  if (!handle) return ERROR_INVALID_HANDLE;
  if ((handle->access & needed) != needed) return ERROR_ACCESS_DENIED;
  if (!handle->live) return FindKey(*handle, out.key);
  LiveKeySource* source = handle->live;
  const KeyPath below = handle->live_below;
  out.lock.unlock();
  out.live = source->Read(below);
  out.key = out.live.get();
  return out.key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The live source of a path of the machine hive, or nullptr for a stored key.
LiveKeySource* LiveSourceOf(const KeyHandle& base, const KeyPath& path, KeyPath& below) {
  if (base.hive != HivesOfPrefix().machine.get()) return nullptr;
  return tillkit::registry::FindLiveKeys(path, below);
}

// Opens a key of a live part: the lock is let go while the source is asked whether the key exists.
LONG OpenLiveKey(std::unique_lock<std::mutex>& lock, HiveFile* hive, KeyPath path,
                 LiveKeySource* source, KeyPath below, REGSAM access, PHKEY result) {
  lock.unlock();
  const bool exists = source->Exists(below);
  lock.lock();
  if (!exists) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(hive, std::move(path), access);
  auto* handle = reinterpret_cast<KeyHandle*>(*result);
  handle->live = source;
  handle->live_below = std::move(below);
  return ERROR_SUCCESS;
}

// Copies what RegEnumValueA and RegQueryValueExA return of a value's data: the size always, the bytes
// when the buffer holds them (ERROR_MORE_DATA when it does not).
LONG CopyData(const std::string& data, LPBYTE out, LPDWORD size_in_out) {
  if (!size_in_out) return ERROR_SUCCESS;
  const auto size = static_cast<DWORD>(data.size());
  if (out && *size_in_out < size) {
    *size_in_out = size;
    return ERROR_MORE_DATA;
  }
  // Registry data is counted bytes, handed back as stored (as Windows does), not a C string.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  if (out) std::memcpy(out, data.data(), size);
  *size_in_out = size;
  return ERROR_SUCCESS;
}

void CopyName(const std::string& name, LPSTR out) {
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
}

LONG DeleteKey(HKEY hKey, LPCSTR lpSubKey, bool whole_tree) {
  std::unique_lock lock(g_mutex);
  const KeyHandle* resolved = ResolveForChange(lock, hKey);
  if (!resolved) return ERROR_INVALID_HANDLE;
  const KeyHandle& base = *resolved;
  KeyPath sub;
  if (LONG status = SplitSubPath(lpSubKey, sub); status != ERROR_SUCCESS) return status;
  const KeyPath path = Join(base.path, sub);
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a root key cannot be deleted
  KeyPath below;
  if (LiveSourceOf(base, path, below)) return ERROR_ACCESS_DENIED;
  return ChangeHive(lock, base.hive, [&](const Hive& hive, std::vector<HiveOp>& ops) -> LONG {
    const RegKey* key = hive.Find(path);
    if (!key) return hive.Find(base.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (!whole_tree && !key->subkeys().empty()) return ERROR_ACCESS_DENIED;
    ops.push_back(HiveOp{HiveOp::DeleteKey, path, {}});
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(g_mutex);
  const KeyHandle* resolved = Resolve(hKey);
  if (!resolved) return ERROR_INVALID_HANDLE;
  const KeyHandle& base = *resolved;
  const std::string_view sub = lpSubKey ? lpSubKey : "";
  if (!sub.empty() && sub[0] == '\\') return ERROR_BAD_PATHNAME;
  if (std::any_of(sub.begin(), sub.end(), [](char c) { return c == '\r' || c == '\n'; }))
    return ERROR_INVALID_PARAMETER;
  if (base.live || !sub.empty()) {
    KeyPath full = base.path, below;
    bool too_long = false;
    tillkit::registry::ForEachElement(sub, [&](std::string_view element) {
      too_long = too_long || element.size() > kMaxKeyNameElement;
      full.emplace_back(element);
      return true;
    });
    if (too_long) return ERROR_INVALID_PARAMETER;
    if (LiveKeySource* source = LiveSourceOf(base, full, below)) {
      return OpenLiveKey(lock, base.hive, std::move(full), source, std::move(below), samDesired,
                         phkResult);
    }
  }
  const RegKey* key = nullptr;
  if (LONG status = FindKey(base, key); status != ERROR_SUCCESS) return status;
  // Walked from the base key without copying the path: opening is the most frequent operation.
  LONG status = ERROR_SUCCESS;
  KeyPath path = base.path;
  tillkit::registry::ForEachElement(sub, [&](std::string_view element) {
    if (element.size() > kMaxKeyNameElement) {
      status = ERROR_INVALID_PARAMETER;
    } else if (!(key = key->FindSubkey(element))) {
      status = ERROR_FILE_NOT_FOUND;
    } else {
      path.push_back(key->name());  // as created, whatever case the caller wrote
    }
    return status == ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  *phkResult = NewHandle(base.hive, std::move(path), samDesired);
  auto* handle = reinterpret_cast<KeyHandle*>(*phkResult);
  if (!g_transactions.count(base.hive)) {  // else the key may be in another thread's copy
    handle->found = key;
    handle->found_generation = base.hive->generation();
  }
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(g_mutex);
  const KeyHandle* resolved = ResolveForChange(lock, hKey);
  if (!resolved) return ERROR_INVALID_HANDLE;
  const KeyHandle& base = *resolved;
  KeyPath sub;
  if (LONG status = SplitSubPath(lpSubKey, sub); status != ERROR_SUCCESS) return status;
  KeyPath path = Join(base.path, sub);
  KeyPath below;
  if (LiveKeySource* source = LiveSourceOf(base, path, below)) {
    // A live key that exists opens; one that does not cannot be made.
    const LONG status = OpenLiveKey(lock, base.hive, std::move(path), source, std::move(below),
                                    samDesired, phkResult);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_ACCESS_DENIED;
    if (status == ERROR_SUCCESS && lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
    return status;
  }
  bool created = false;
  const LONG status =
      ChangeHive(lock, base.hive, [&](const Hive& hive, std::vector<HiveOp>& ops) -> LONG {
        if (!hive.Find(base.path)) return ERROR_KEY_DELETED;
        // Levels that exist keep the case they were created with, in the handle and in the file.
        const RegKey* key = &hive.root();
        for (auto& element : path) {
          key = key ? key->FindSubkey(element) : nullptr;
          if (key) element = key->name();
        }
        if (key) return ERROR_SUCCESS;
        if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        created = true;
        ops.push_back(HiveOp{HiveOp::CreateKey, path, {}});
        return ERROR_SUCCESS;
      });
  if (status != ERROR_SUCCESS) return status;
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = NewHandle(base.hive, std::move(path), samDesired);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  if (IsRootKey(hKey)) return ERROR_SUCCESS;
  std::lock_guard lock(g_mutex);
  auto* handle = reinterpret_cast<KeyHandle*>(hKey);
  if (!g_handles.erase(handle)) return ERROR_INVALID_HANDLE;
  delete handle;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  KeyToRead found;
  if (LONG status = FindKeyToRead(hKey, KEY_QUERY_VALUE, found); status != ERROR_SUCCESS)
    return status;
  const RegKey* key = found.key;
  const RegValue* value = key->FindValue(lpValueName ? lpValueName : "");
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = value->type;
  return CopyData(value->data, lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  const std::string name = lpValueName ? lpValueName : "";
  if (name.size() > kMaxValueName || HasLineBreak(name.c_str())) return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(g_mutex);
  const KeyHandle* resolved = ResolveForChange(lock, hKey);
  if (!resolved) return ERROR_INVALID_HANDLE;
  const KeyHandle& handle = *resolved;
  if (!(handle.access & KEY_SET_VALUE) || handle.live) return ERROR_ACCESS_DENIED;
  RegValue value{name, dwType, std::string(reinterpret_cast<const char*>(lpData), cbData)};
  return ChangeHive(lock, handle.hive, [&](const Hive& hive, std::vector<HiveOp>& ops) -> LONG {
    if (!hive.Find(handle.path)) return ERROR_KEY_DELETED;
    ops.push_back(HiveOp{HiveOp::SetValue, handle.path, std::move(value)});
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::unique_lock lock(g_mutex);
  const KeyHandle* resolved = ResolveForChange(lock, hKey);
  if (!resolved) return ERROR_INVALID_HANDLE;
  const KeyHandle& handle = *resolved;
  if (!(handle.access & KEY_SET_VALUE) || handle.live) return ERROR_ACCESS_DENIED;
  const std::string name = lpValueName ? lpValueName : "";
  return ChangeHive(lock, handle.hive, [&](const Hive& hive, std::vector<HiveOp>& ops) -> LONG {
    const RegKey* key = hive.Find(handle.path);
    if (!key) return ERROR_KEY_DELETED;
    if (!key->FindValue(name)) return ERROR_FILE_NOT_FOUND;
    ops.push_back(HiveOp{HiveOp::DeleteValue, handle.path, RegValue{name, 0, {}}});
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, false); }

DWORD SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey) {
  return static_cast<DWORD>(DeleteKey(hKey, pszSubKey, true));
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  KeyToRead found;
  if (LONG status = FindKeyToRead(hKey, 0, found); status != ERROR_SUCCESS) return status;
  const RegKey* key = found.key;
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = '\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(key->subkeys().size());
  if (lpcbMaxSubKeyLen) {
    std::size_t longest = 0;
    for (const auto& sub : key->subkeys()) longest = std::max(longest, sub->name().size());
    *lpcbMaxSubKeyLen = static_cast<DWORD>(longest);
  }
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = static_cast<DWORD>(key->values().size());
  std::size_t longest_name = 0, longest_data = 0;
  for (const auto& value : key->values()) {
    longest_name = std::max(longest_name, value.name.size());
    longest_data = std::max(longest_data, value.data.size());
  }
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(longest_name);
  if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(longest_data);
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  KeyToRead found;
  if (LONG status = FindKeyToRead(hKey, KEY_QUERY_VALUE, found); status != ERROR_SUCCESS)
    return status;
  const RegKey* key = found.key;
  if (dwIndex >= key->values().size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& value = key->values()[dwIndex];
  // The name must fit with its terminator; when it does not, nothing is written.
  if (value.name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
  CopyName(value.name, lpValueName);
  *lpcchValueName = static_cast<DWORD>(value.name.size());
  if (lpType) *lpType = value.type;
  return CopyData(value.data, lpData, lpcbData);
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  KeyToRead found;
  if (LONG status = FindKeyToRead(hKey, KEY_ENUMERATE_SUB_KEYS, found); status != ERROR_SUCCESS)
    return status;
  const RegKey* key = found.key;
  if (dwIndex >= key->subkeys().size()) return ERROR_NO_MORE_ITEMS;
  const std::string& name = key->subkeys()[dwIndex]->name();
  if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  CopyName(name, lpName);
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = '\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

namespace tillkit::registry {
void ForgetAllHives() {
  std::lock_guard lock(g_mutex);
  g_prefixes.clear();
}

std::string HiveErrorText(HKEY root) {
  std::lock_guard lock(g_mutex);
  const KeyHandle* handle = IsRootKey(root) ? Resolve(root) : nullptr;
  if (!handle) return {};
  if (!handle->hive->locked()) handle->hive->Refresh();
  return handle->hive->error();
}
}  // namespace tillkit::registry

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  DWORD size = cchName;
  return RegEnumKeyExA(hKey, dwIndex, lpName, &size, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// The transactions one RegTransaction opened, in the lock order.
struct TransactionGroup {
  std::vector<Transaction*> parts;
};

// Decides and writes a commit of both hives, both locked (see CompletePendingCommit).
LONG CommitHives(std::unique_lock<std::mutex>& lock, PrefixHives& hives,
                 const std::vector<Transaction*>& parts) {
  // Decided only when each hive can take its record: a refusal known now changes nothing.
  for (Transaction* part : parts) {
    if (const LONG status = part->file->CheckCommitPossible(); status != ERROR_SUCCESS)
      return status;
  }
  std::string pending;
  std::vector<std::string> records;
  for (const Transaction* part : parts) {
    records.push_back(part->file->RecordOf(part->ops));
    pending += std::string(kPendingHive) + FileName(part->file) + " " +
               std::to_string(records.back().size()) + " " +
               std::to_string(part->file->AppendOffset()) + "\n";
    pending += records.back();
  }
  // The pending file is written and removed with the process's lock let go, as the hives are.
  auto pending_file = [&](bool write) {
    std::string error;
    lock.unlock();
    const bool done = write ? tillkit::WriteFileDurably(hives.PendingPath(), pending, error)
                            : tillkit::RemoveFileDurably(hives.PendingPath(), error);
    lock.lock();
    if (!done) std::fprintf(stderr, "tillkit: registry: %s\n", error.c_str());
    return done;
  };
  if (!pending_file(true)) return ERROR_WRITE_FAULT;
  // Decided: from here on the commit is completed, now or after a crash.
  LONG status = parts[0]->file->CommitRecordLocked(records[0], &lock);
  if (status != ERROR_SUCCESS) {
    pending_file(false);  // nothing of it is in the hives: take the decision back
    return status;
  }
  if (std::getenv("TILLKIT_TEST_KILL_BETWEEN_HIVE_COMMITS"))
    ::raise(SIGKILL);  // tests of the recovery
  status = parts[1]->file->CommitRecordLocked(records[1], &lock);
  if (status != ERROR_SUCCESS)
    return status;      // the pending file stays: the next writer completes it
  pending_file(false);  // were it left, completing it again would change nothing
  return ERROR_SUCCESS;
}

}  // namespace

RegTransaction::RegTransaction(HKEY root) : RegTransaction(std::vector<HKEY>{root}) {}

RegTransaction::RegTransaction(const std::vector<HKEY>& roots) {
  std::unique_lock lock(g_mutex);
  std::vector<HiveFile*> files;
  for (HKEY root : roots) {
    const KeyHandle* handle = IsRootKey(root) ? ResolveForChange(lock, root) : nullptr;
    if (!handle) {
      status_ =
          ERROR_INVALID_HANDLE;  // not a root key, or one the layer does not have (HKEY_USERS, ...)
      return;
    }
    if (std::find(files.begin(), files.end(), handle->hive) == files.end())
      files.push_back(handle->hive);
  }
  if (files.empty()) {
    status_ = ERROR_INVALID_PARAMETER;
    return;
  }
  PrefixHives& hives = HivesOf(files.front());
  std::sort(files.begin(), files.end(),
            [&](const HiveFile* a, const HiveFile* b) { return hives.Rank(a) < hives.Rank(b); });
  for (HiveFile* file : files) {
    if (OwnTransaction(file)) {
      status_ = ERROR_NOT_SUPPORTED;  // one transaction per hive and thread
      return;
    }
    if (HoldsLaterHive(hives, file)) {
      status_ = ERROR_NOT_SUPPORTED;  // against the lock order (PrefixHives)
      return;
    }
  }
  auto* group = new TransactionGroup;
  for (HiveFile* file : files) {
    status_ = HoldHive(lock, hives, file);
    if (status_ != ERROR_SUCCESS) break;
    auto* transaction =
        new Transaction{&hives, file, std::this_thread::get_id(), {}, {}, std::nullopt};
    g_transactions[file] = transaction;
    group->parts.push_back(transaction);
  }
  state_ = group;
  if (status_ != ERROR_SUCCESS) End();
}

RegTransaction::~RegTransaction() {
  std::lock_guard lock(g_mutex);
  End();
}

void RegTransaction::End() {
  auto* group = static_cast<TransactionGroup*>(state_);
  if (!group) return;
  for (auto part = group->parts.rbegin(); part != group->parts.rend(); ++part) {
    Transaction* transaction = *part;
    transaction->file->RollBackUnwritten(transaction->undo);
    g_transactions.erase(transaction->file);
    ReleaseHive(transaction->file);
    delete transaction;
  }
  delete group;
  state_ = nullptr;
}

LONG RegTransaction::Commit() {
  std::unique_lock lock(g_mutex);
  auto* group = static_cast<TransactionGroup*>(state_);
  if (!group) return status_ == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : status_;
  if (group->parts.front()->owner != std::this_thread::get_id()) return ERROR_INVALID_HANDLE;
  // The tree goes back to the file's content and takes the changes again as the record is written,
  // by the same path as every other process reads them.
  std::vector<Transaction*> changed;
  for (Transaction* part : group->parts) {
    part->file->RollBackUnwritten(part->undo);
    if (!part->ops.empty()) changed.push_back(part);
  }
  LONG status = ERROR_SUCCESS;
  if (changed.size() == 1) {
    status = changed[0]->file->CommitLocked(changed[0]->ops, &lock);
  } else if (changed.size() > 1) {
    status = CommitHives(lock, *changed[0]->hives, changed);
  }
  End();
  return status;
}
