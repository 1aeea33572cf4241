// SPDX-License-Identifier: Apache-2.0
#include "platform/threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/error_text.h"

namespace tillkit {
namespace {

// Runs each piece of work on a detached thread, so waiting goes through this mutex and g_changed
// instead of a join. Both ways of starting a thread pass through Start, which keeps g_running;
// CreateThread also hands it a ThreadObject, whose ended_ is what WaitForSingleObject waits for,
// while WaitForLayerThreads waits for the count to reach zero.
std::mutex g_mutex;
std::condition_variable g_changed;
int g_running = 0;
DWORD g_next_id = 0x100;

// A thread's object: whether it has ended, for WaitForSingleObject.
class ThreadObject : public KernelObject {
 public:
  void End() {
    std::lock_guard lock(g_mutex);
    ended_ = true;
    // Waiters for different threads and for the count share g_changed, so all must wake and check
    // their own condition.
    g_changed.notify_all();
  }
  bool WaitEnd(DWORD timeout_ms) {
    std::unique_lock lock(g_mutex);
    if (timeout_ms == INFINITE) {
      g_changed.wait(lock, [this] { return ended_; });
      return true;
    }
    // With a timeout of 0 this only reports whether the thread has ended.
    return g_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [this] { return ended_; });
  }

 private:
  bool ended_ = false;
};

template <typename Body>
bool Start(Body body, const std::shared_ptr<ThreadObject>& object) {
  {
    // Counted before the thread exists: a WaitForLayerThreads called right after the start cannot
    // see zero while the work is still to begin.
    std::lock_guard lock(g_mutex);
    ++g_running;
  }
  try {
    // The thread holds its own reference to the object, so End works even after the handle is
    // closed.
    std::thread([body, object] {
      body();
      // End locks g_mutex itself, so it must run before the lock below is taken.
      if (object) object->End();
      std::lock_guard lock(g_mutex);
      --g_running;
      g_changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(g_mutex);
    --g_running;
    return false;
  }
  return true;
}

}  // namespace

bool StartLayerThread(void (*work)(void*), void* argument) {
  return Start([work, argument] { work(argument); }, nullptr);
}

bool WaitForLayerThreads(DWORD timeout_ms) {
  std::unique_lock lock(g_mutex);
  if (timeout_ms == INFINITE) {
    g_changed.wait(lock, [] { return g_running == 0; });
    return true;
  }
  return g_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [] { return g_running == 0; });
}

}  // namespace tillkit

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress || (dwCreationFlags & CREATE_SUSPENDED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<tillkit::ThreadObject>();
  DWORD id = 0;
  {
    std::lock_guard lock(tillkit::g_mutex);
    // The first thread gets 0x104, the next 0x108.
    id = tillkit::g_next_id += 4;
  }
  // The handle is made first, so that the thread may end (and be waited for) at once.
  HANDLE handle = tillkit::OpenHandle(object);
  if (!tillkit::Start([lpStartAddress, lpParameter] { lpStartAddress(lpParameter); }, object)) {
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId) *lpThreadId = id;
  return handle;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  const auto thread = tillkit::HandleObject<tillkit::ThreadObject>(hHandle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return thread->WaitEnd(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
