// SPDX-License-Identifier: Apache-2.0
#include "platform/handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/error_text.h"

namespace tillkit {
namespace {

// Guards both the table and the counter.
std::mutex g_mutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> g_objects;
std::uintptr_t g_next = 0;

}  // namespace

HANDLE OpenHandle(std::shared_ptr<KernelObject> object) {
  std::lock_guard lock(g_mutex);
  // Multiples of 4 from 4 on, as Windows numbers them; never 0 or INVALID_HANDLE_VALUE.
  do {
    // The mask wraps the counter: 0x7FFFFFFC + 4 becomes 0, which the loop skips, going on to 4.
    // Numbers still open are skipped too.
    g_next = (g_next + 4) & 0x7FFFFFFC;
  } while (g_next == 0 || g_objects.count(g_next));
  g_objects.emplace(g_next, std::move(object));
  return reinterpret_cast<HANDLE>(g_next);
}

std::shared_ptr<KernelObject> ObjectOfHandle(HANDLE handle) {
  std::lock_guard lock(g_mutex);
  auto it = g_objects.find(reinterpret_cast<std::uintptr_t>(handle));
  // The caller shares ownership, so an object in use outlives a CloseHandle from another thread.
  return it == g_objects.end() ? nullptr : it->second;
}

}  // namespace tillkit

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<tillkit::KernelObject> object;  // released after the lock is let go
  {
    std::lock_guard lock(tillkit::g_mutex);
    auto it = tillkit::g_objects.find(reinterpret_cast<std::uintptr_t>(hObject));
    if (it == tillkit::g_objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moved out so that a destructor which itself uses handles does not run under this
    // non-recursive mutex and deadlock.
    object = std::move(it->second);
    tillkit::g_objects.erase(it);
  }
  return TRUE;
}
