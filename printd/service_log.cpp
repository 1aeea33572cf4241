// SPDX-License-Identifier: Apache-2.0
#include "printd/service_log.h"

#include <unistd.h>

#include <mutex>

namespace printd {

void LogLine(const std::string& line) {
  static std::mutex mutex;
  std::string text = "tillkit-printd: " + line + "\n";
  std::lock_guard lock(mutex);
  // One write per line: the journal and a pipe see whole lines even from several processes.
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace printd
