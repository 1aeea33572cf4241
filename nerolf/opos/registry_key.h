// SPDX-License-Identifier: Apache-2.0
// CRegistry: the owner of one open registry key, through which every OPOS store value is read and
// written. Every operation returns true on success and false on any platform error; none reports
// anything to the user.
#pragma once

#include <string>

#include "platform/win_types.h"

class CRegistry {
 public:
  explicit CRegistry(HKEY root);
  virtual ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Opens sub_path below the held key; on failure the wrapper holds no key.
  bool Open(const std::string& sub_path);
  // Creates (or opens) the child below the held key; on failure the wrapper holds no key.
  bool CreateKey(const std::string& name);
  // Releases the held key; the platform status, or 0 when nothing was held.
  LONG Close();

  // Reads exactly the 4 bytes of a value; out stays untouched on failure.
  bool ReadDword(const std::string& name, DWORD& out);
  // Reads a value of at most 200 bytes (terminator included); out gets the text up to its first NUL.
  bool ReadString(const std::string& name, std::string& out);
  bool WriteString(const std::string& name, const std::string& text);
  bool WriteDword(const std::string& name, LONG value);
  bool DeleteValue(const std::string& name);

  bool IsOpen() const { return key_ != nullptr; }
  // The platform status of the last operation (ERROR_SUCCESS after a success).
  LONG LastStatus() const { return last_status_; }

 private:
  void Release();

  HKEY key_;
  bool owned_ = false;  // the held key was opened by this wrapper (a root key is not)
  LONG last_status_ = ERROR_SUCCESS;
};
