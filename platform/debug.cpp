// SPDX-License-Identifier: Apache-2.0
#include "platform/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/error_text.h"

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  const std::string sink = tillkit::EnvOr("TILLKIT_DEBUG", "");
  if (sink.empty()) return;
  const DWORD saved = GetLastError();  // the trace never disturbs the caller's error
  const int fd = ::open(sink.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::size_t size = std::strlen(lpOutputString);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, lpOutputString + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  SetLastError(saved);
}
