// SPDX-License-Identifier: Apache-2.0
#include "nerolf/opos/registry_key.h"

#include <cstring>

#include "platform/registry.h"

namespace {
// Wraps one current registry key at a time. Open and CreateKey work relative to that key and then
// replace it, so successive calls walk down the tree, and a failed one leaves the object without a
// key. Reads and writes then fail with ERROR_INVALID_HANDLE until a new object is made. Each such
// call records its result in last_status_.
constexpr DWORD kStringBufferSize = 200;
}  // namespace

CRegistry::CRegistry(HKEY root) : key_(root) {}

CRegistry::~CRegistry() { Close(); }

void CRegistry::Release() {
  // The replaced key is released at once: the program never uses it again.
  if (key_ && owned_) RegCloseKey(key_);
  key_ = nullptr;
  owned_ = false;
}

bool CRegistry::Open(const std::string& sub_path) {
  HKEY opened = nullptr;
  last_status_ = key_ ? RegOpenKeyExA(key_, sub_path.c_str(), 0, KEY_ALL_ACCESS, &opened)
                      : ERROR_INVALID_HANDLE;
  // Comes after the open because sub_path is resolved against the old key.
  Release();
  if (last_status_ != ERROR_SUCCESS) return false;
  key_ = opened;
  owned_ = true;
  return true;
}

bool CRegistry::CreateKey(const std::string& name) {
  HKEY created = nullptr;
  DWORD disposition = 0;
  // Opens the key if it exists and creates it otherwise; the two cases are not told apart.
  last_status_ = key_ ? RegCreateKeyExA(key_, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &created, &disposition)
                      : ERROR_INVALID_HANDLE;
  Release();
  if (last_status_ != ERROR_SUCCESS) return false;
  key_ = created;
  owned_ = true;
  return true;
}

LONG CRegistry::Close() {
  LONG status = 0;
  if (key_ && owned_) status = RegCloseKey(key_);
  key_ = nullptr;
  owned_ = false;
  return status;
}

bool CRegistry::ReadDword(const std::string& name, DWORD& out) {
  if (!key_) {
    last_status_ = ERROR_INVALID_HANDLE;
    return false;
  }
  // The value is read over the caller's variable: a shorter value replaces only its first bytes.
  BYTE data[4];
  std::memcpy(data, &out, sizeof data);
  DWORD size = sizeof data;
  last_status_ = RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, data, &size);
  if (last_status_ != ERROR_SUCCESS) return false;
  // Reached only on success, so a failed read leaves out unchanged. A value longer than four bytes
  // fails too.
  std::memcpy(&out, data, sizeof out);
  return true;
}

bool CRegistry::ReadString(const std::string& name, std::string& out) {
  if (!key_) {
    last_status_ = ERROR_INVALID_HANDLE;
    return false;
  }
  // Limits a text to 199 characters and its terminator; a longer value fails instead of being cut.
  char data[kStringBufferSize];
  DWORD size = sizeof data;
  last_status_ =
      RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  if (last_status_ != ERROR_SUCCESS) return false;
  // A value that fits but lacks a terminator: the text ends with the data.
  out.assign(data, strnlen(data, size));
  return true;
}

bool CRegistry::WriteString(const std::string& name, const std::string& text) {
  if (!key_) {
    last_status_ = ERROR_INVALID_HANDLE;
    return false;
  }
  last_status_ =
      RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
  return last_status_ == ERROR_SUCCESS;
}

bool CRegistry::WriteDword(const std::string& name, LONG value) {
  if (!key_) {
    last_status_ = ERROR_INVALID_HANDLE;
    return false;
  }
  // Negative numbers wrap: -1 is stored as 0xFFFFFFFF.
  const auto bits = static_cast<DWORD>(value);
  // Lowest byte first, whatever the machine's own order: 5000, or 0x1388, becomes 88 13 00 00.
  const BYTE data[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                        static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)};
  last_status_ = RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, data, sizeof data);
  return last_status_ == ERROR_SUCCESS;
}

bool CRegistry::DeleteValue(const std::string& name) {
  if (!key_) {
    last_status_ = ERROR_INVALID_HANDLE;
    return false;
  }
  last_status_ = RegDeleteValueA(key_, name.c_str());
  return last_status_ == ERROR_SUCCESS;
}
