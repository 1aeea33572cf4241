// SPDX-License-Identifier: Apache-2.0
// The registry operations of the platform layer, with the parameters, return codes and buffer rules
// of their Windows namesakes. Keys live in the hive files of the prefix (registry/HKLM.reg,
// registry/HKCU.reg); HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
//
// Names of keys and values compare without regard to case. A key name element has at most 255
// characters, a value name at most 16,383; names holding a line break cannot be kept in the hive's
// text and are refused with ERROR_INVALID_PARAMETER. A hive that cannot be read gives
// ERROR_REGISTRY_CORRUPT (or ERROR_ACCESS_DENIED) and is never written.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);

// The shell's light-weight utility: deletes a key with everything below it.
DWORD SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey);

// A transaction of the kit (no Windows namesake): a scope of changes on one hive that other processes
// see all at once and that is made durable as one record of the hive file, flushed once.
//
// From construction to Commit (or destruction) the hive's file lock is held, so no other process
// changes the hive meanwhile, and the hive is read at its newest content: what the transaction finds
// (a free key name, an existing entry) stays true until it commits. The Reg* operations of the thread
// that opened it, on keys of that hive, read the transaction's view (its own changes included) and
// write into it. Other threads of the process read the hive as committed; their changes wait until
// the transaction ends. Destroyed without Commit, it changes nothing. A crash during Commit leaves the
// whole record or none of it.
class RegTransaction {
 public:
  // Locks the hive of a root key (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER; HKEY_CLASSES_ROOT is in
  // HKEY_LOCAL_MACHINE's) and reads its newest content. Waits while another process changes it.
  explicit RegTransaction(HKEY root = HKEY_LOCAL_MACHINE);
  // One transaction over the hives of several root keys (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER):
  // their locks are taken in a fixed order (HKEY_LOCAL_MACHINE's first) whatever the order given, and
  // the commit is all or nothing across them: a crash between the hives' records is completed by the
  // next writer of either hive (docs/registry.md). A thread with a transaction on HKEY_CURRENT_USER
  // can neither start one that locks HKEY_LOCAL_MACHINE nor change HKEY_LOCAL_MACHINE's keys outside
  // it (ERROR_NOT_SUPPORTED): that order could deadlock with another process.
  explicit RegTransaction(const std::vector<HKEY>& roots);
  ~RegTransaction();
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;

  // ERROR_SUCCESS, or why the transaction could not start (ERROR_REGISTRY_CORRUPT, ERROR_ACCESS_DENIED,
  // ERROR_INVALID_HANDLE for a key that is not a root key, ERROR_NOT_SUPPORTED when this thread already
  // has one on the hive). A transaction that did not start changes nothing; Reg* calls act at once.
  LONG status() const { return status_; }
  // Writes every change as one record and ends the transaction: ERROR_SUCCESS, or the error with
  // nothing applied. A transaction without changes writes nothing.
  LONG Commit();

 private:
  void End();
  void* state_ = nullptr;
  LONG status_ = ERROR_SUCCESS;
};

namespace tillkit::registry {
// Drops every hive this process has read, so that the next operation reads the files anew as a new
// process would. Open keys and transactions must be closed first. For benchmarks of start-up.
void ForgetAllHives();

// Why the hive of a root key cannot be used, naming the file and (for a file that does not parse) the
// line: "/prefix/registry/HKLM.reg, line 4: the text has no closing quote"; empty when it can be used.
// For the messages of programs that got ERROR_REGISTRY_CORRUPT or ERROR_ACCESS_DENIED from the hive.
std::string HiveErrorText(HKEY root = HKEY_LOCAL_MACHINE);
}  // namespace tillkit::registry
