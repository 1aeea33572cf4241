// SPDX-License-Identifier: Apache-2.0
// An open registry key closed with the object: a key handle is let go on every way out of a function.
#pragma once

#include "platform/registry.h"

namespace tillkit::registry {

class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  // Where RegOpenKeyExA or RegCreateKeyExA puts the key.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace tillkit::registry
