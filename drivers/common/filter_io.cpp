// SPDX-License-Identifier: Apache-2.0
#include "drivers/common/filter_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "drivers/common/job_cancel.h"

namespace tillfilter {

int OpenJobInput(int argc, char* argv[], std::string& error) {
  if (argc != 7) return STDIN_FILENO;
  const int fd = ::open(argv[6], O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    error = std::string("cannot open ") + argv[6] + ": " + std::generic_category().message(errno);
  return fd;
}

ssize_t ReadJobInput(int fd, void* buffer, std::size_t size) {
  // A cancelled job gives 0, the same as the end of the input, so a caller can wind down both in
  // the same way.
  if (!WaitReadable(fd)) return 0;
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool WriteAllToStdout(std::string& bytes) {
  std::size_t done = 0;
  // One write may take only part of the rest: of 5,000 bytes with 4,096 taken, the next call
  // starts at offset 4,096. On an error bytes keeps its whole content, including what was already
  // written.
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

}  // namespace tillfilter
