#include "drivers/common/filter_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tillfilter {

int OpenJobInput(int argc, char* argv[], std::string& error) {
  if (argc != 7) return STDIN_FILENO;
  const int fd = ::open(argv[6], O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = std::string("cannot open ") + argv[6] + ": " + std::strerror(errno);
  return fd;
}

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

}  // namespace tillfilter
