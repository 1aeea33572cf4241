// SPDX-License-Identifier: Apache-2.0
// Kernel object handles of the platform layer: files and devices (device_io.h) and threads
// (threads.h) are reached through small numbered handles, as on Windows, and released with
// CloseHandle. A handle stays valid until it is closed, whatever happens to its object.
#pragma once

#include <memory>

#include "platform/win_types.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// Releases a handle: FALSE with ERROR_INVALID_HANDLE for one that is not open.
BOOL CloseHandle(HANDLE hObject);

namespace tillkit {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// A new handle to the object.
HANDLE OpenHandle(std::shared_ptr<KernelObject> object);
// The object of an open handle, or nullptr.
std::shared_ptr<KernelObject> ObjectOfHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> HandleObject(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(ObjectOfHandle(handle));
}

}  // namespace tillkit
