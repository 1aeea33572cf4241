// SPDX-License-Identifier: Apache-2.0
#include "opos/testing/device_store.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/dos_devices.h"
#include "platform/registry.h"

namespace opos::testing {
namespace {

// Sets up what a printer test needs: registry entries for a device, links for port names, and two
// printers that gather what they receive. Each printer runs its own thread, which appends incoming
// bytes to received_ under mutex_, while the test's thread watches that string through WaitFor. A
// destructor sets stop_ and joins the thread before it closes the descriptors for good, so the
// loops must never block for long in a system call.
void SetString(HKEY key, const std::string& name, const std::string& value) {
  // The size counts the terminating NUL, which belongs to the data of a REG_SZ value.
  RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

// Polls the live container every 5 ms and returns a copy taken under the lock. On time-out it
// returns what has arrived, possibly less than at_least, so the caller has to check the size. With
// at_least 0 it returns at once.
template <typename Collected>
std::string WaitFor(std::mutex& mutex, const Collected& received, std::size_t at_least,
                    int wait_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (received.size() >= at_least || std::chrono::steady_clock::now() > end) return received;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string AddDevice(const TestDevice& d) {
  const std::string class_key = std::string(d.wow64 ? "SOFTWARE\\Wow6432Node" : "SOFTWARE") +
                                "\\OLEforRetail\\ServiceOPOS\\" + d.device_class;
  HKEY classes = nullptr, device = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, class_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &classes, nullptr);
  // This value sits on the class key, beside the device keys, and holds the name of the device key
  // it leads to.
  if (!d.ldn.empty()) SetString(classes, d.ldn, d.key);
  RegCreateKeyExA(classes, d.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &device, nullptr);
  if (!d.prog_id.empty()) SetString(device, "", d.prog_id);
  if (!d.port.empty()) SetString(device, "Port", d.port);
  for (const auto& [name, value] : d.dwords) {
    RegSetValueExA(device, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  }
  RegCloseKey(device);
  RegCloseKey(classes);
  return class_key + "\\" + d.key;
}

void LinkPort(const std::string& name, const std::string& target) {
  std::filesystem::create_directories(tillkit::DosDevicesDir());
  // create_symlink fails on an existing name, so an earlier link goes first; removing a missing
  // one is no error.
  std::filesystem::remove(tillkit::DosDevicesDir() + "/" + name);
  std::filesystem::create_symlink(target, tillkit::DosDevicesDir() + "/" + name);
}

// ---- FifoPrinter ----

FifoPrinter::FifoPrinter(const std::string& path) : path_(path) {
  ::mkfifo(path.c_str(), 0600);
  // The reading end is open before the constructor returns, so a writer that opens the FIFO
  // without blocking finds a reader.
  Open();
  reader_ = std::thread([this] { Run(); });
}

FifoPrinter::~FifoPrinter() {
  stop_ = true;
  reader_.join();
  Close();
}

// O_NONBLOCK lets the open succeed before there is a writer and keeps read from blocking, so Run
// can notice stop_.
void FifoPrinter::Open() { fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK); }

void FifoPrinter::Close() {
  // The exchange hands the descriptor to one caller only: after a test's own Close, the
  // destructor's Close finds -1 and does nothing.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void FifoPrinter::Run() {
  while (!stop_) {
    const int fd = fd_;
    if (fd < 0 || paused_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
    } else {
      // Zero means no writer has the FIFO open, and a negative result includes an empty pipe. Both
      // are just retried, so writers may come and go.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

std::string FifoPrinter::Received(std::size_t at_least, int wait_ms) {
  return WaitFor(mutex_, received_, at_least, wait_ms);
}

// ---- TcpPrinter ----

TcpPrinter::TcpPrinter(int status) : status_(status) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // The tests cannot go on without their printer: say why here rather than fail later.
    std::perror("TcpPrinter: cannot take a loopback port");
    std::abort();
  }
  // The port was left 0 in the bind, so the system picked a free one; it is read back here.
  socklen_t n = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  ::listen(listen_fd_, 4);
  ::setenv("TILLKIT_NETPORT", std::to_string(port_).c_str(), 1);
  server_ = std::thread([this] { Run(); });
}

TcpPrinter::~TcpPrinter() {
  stop_ = true;
  server_.join();
  ::close(listen_fd_);
  ::unsetenv("TILLKIT_NETPORT");
}

void TcpPrinter::Run() {
  std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
  std::string tail;  // the last bytes, to see a status query split across reads
  while (!stop_) {
    // The 10 ms limit bounds how long a stop request goes unnoticed when no data comes.
    if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int peer = ::accept(listen_fd_, nullptr, nullptr);
      // The new entry has revents 0, so the loop below passes over it until the next poll.
      if (peer >= 0) fds.push_back({peer, POLLIN, 0});
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
        // The erase shifts the later entries, so the pass ends here; the next poll reports any
        // that are still readable.
        break;
      }
      std::string got(buffer, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(mutex_);
        received_ += got;
      }
      tail += got;
      std::size_t at;
      // A query is three bytes, and the size check waits for the third. If a read ends after 10
      // 04, at is 0 and 2 < 2 fails; once the next byte arrives, 2 < 3 holds, the answer goes out
      // and all three are erased.
      while ((at = tail.find("\x10\x04")) != std::string::npos && at + 2 < tail.size()) {
        if (status_ >= 0) {
          const char answer = static_cast<char>(status_);
          ::send(fds[i].fd, &answer, 1, MSG_NOSIGNAL);
        }
        tail.erase(0, at + 3);
      }
      // Two bytes are the most an unfinished query can have, so nothing older is needed.
      if (tail.size() > 2) tail.erase(0, tail.size() - 2);
    }
  }
  for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
}

std::string TcpPrinter::Received(std::size_t at_least, int wait_ms) {
  return WaitFor(mutex_, received_, at_least, wait_ms);
}

}  // namespace opos::testing
