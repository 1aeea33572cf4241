#include "filter_output.h"

#include <unistd.h>

#include <cerrno>

namespace rastertotill {

bool WriteAllToStdout(std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  bytes.clear();
  return true;
}

}  // namespace rastertotill
