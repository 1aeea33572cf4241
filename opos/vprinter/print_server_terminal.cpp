// SPDX-License-Identifier: Apache-2.0
// The virtual printer on a serial line: a pseudo-terminal whose terminal side programs open as they
// open a serial port (through a link, e.g. a dosdevices comN entry).
#include "opos/vprinter/print_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <system_error>

namespace vprinter {

bool PrintServer::OpenTerminal(const std::string& link_path, std::string& error) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    error = std::string("cannot make a pseudo-terminal: ") + std::generic_category().message(errno);
    if (master >= 0) ::close(master);
    return false;
  }
  // Raw bytes both ways until the program sets its own line up.
  termios t{};
  if (::tcgetattr(master, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
  }
  char name[64] = {};
  if (const int failed = ::ptsname_r(master, name, sizeof name); failed != 0) {
    error = "cannot name the pseudo-terminal: " + std::generic_category().message(failed);
    ::close(master);
    return false;
  }
  const std::string terminal = name;
  ::unlink(link_path.c_str());
  if (::symlink(terminal.c_str(), link_path.c_str()) != 0) {
    error = "cannot link " + link_path + " to " + terminal + ": " +
            std::generic_category().message(errno);
    ::close(master);
    return false;
  }
  terminal_ = master;
  terminal_link_ = link_path;
  return true;
}

bool PrintServer::ServeTerminal(const std::atomic<bool>& stop) {
  const int master = terminal_;
  if (master < 0) return false;
  // Until a program opens the terminal, the master side reports a hang-up; a job begins with the
  // first bytes and ends when the program closes the terminal (reads then fail with EIO).
  bool ok = true;
  while (!stop) {
    pollfd p{master, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready <= 0 || !(p.revents & POLLIN)) {
      if (ready > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // No idle timeout: a program may keep its serial port open all day and print now and then.
    ok = ServeJob(master, stop, std::chrono::milliseconds(0)) && ok;
  }
  ::unlink(terminal_link_.c_str());
  ::close(master);
  terminal_ = -1;
  return ok;
}

}  // namespace vprinter
