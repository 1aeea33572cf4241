// SPDX-License-Identifier: Apache-2.0
#include "opos/transport/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "opos/transport/fd_io.h"
#include "opos/transport/serial_line.h"
#include "platform/dos_devices.h"
#include "platform/environment.h"

namespace opos::transport {
namespace {

constexpr int kDefaultNetPort = 9100;

// One open descriptor: a tty, a socket, or a device node, FIFO or file.
class FdTransport : public Transport {
 public:
  FdTransport(int fd, FdKind kind, bool two_way, std::string name)
      : fd_(fd), kind_(kind), two_way_(two_way), name_(std::move(name)), timeout_ms_(5000) {}
  ~FdTransport() override {
    // A serial line sends what it holds before it is closed (the line has no flow control to stall it).
    if (::isatty(fd_)) ::tcdrain(fd_);
    ::close(fd_);
  }

  void set_timeout(int ms) { timeout_ms_ = ms; }

  Status Write(std::string_view bytes) override {
    std::string detail;
    Status s = WriteAll(fd_, kind_, bytes, timeout_ms_, detail);
    if (!s.ok()) last_error_ = detail;
    return s;
  }
  Status Read(std::string& out, std::size_t max, int timeout_ms) override {
    std::string detail;
    Status s = ReadSome(fd_, kind_, out, max, timeout_ms, detail);
    if (!s.ok()) last_error_ = detail;
    return s;
  }
  void DiscardInput() override {
    if (::isatty(fd_)) {
      ::tcflush(fd_, TCIFLUSH);
      return;
    }
    if (kind_ == FdKind::Socket) {
      char buffer[256];
      while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    }
  }
  bool TwoWay() const override { return two_way_; }
  bool PortStatus(int& status) override {
    if (kind_ == FdKind::Socket || ::isatty(fd_)) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    int value = 0;
    if (::ioctl(fd_, LPGETSTATUS, &value) != 0) return false;
    status = value;
    return true;
  }
  const std::string& Name() const override { return name_; }
  const std::string& LastError() const override { return last_error_; }

 private:
  int fd_;
  FdKind kind_;
  bool two_way_;
  std::string name_;
  int timeout_ms_;
  std::string last_error_;
};

Status Fail(Status status, std::string& detail, const std::string& what) {
  detail = what;
  return status;
}

Status OpenDevicePath(const std::string& path, const PortSettings& settings,
                      std::unique_ptr<Transport>& out, std::string& detail) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    return Fail(StatusOfErrno(error), detail, path + ": " + std::generic_category().message(error));
  }
  // A FIFO is opened for writing only (read-write would make this process its own reader) and
  // without waiting: with no reader it fails at once (ENXIO). A plain file collects what is printed
  // at its end. No O_CREAT anywhere: a link to an unplugged device must not leave a file behind.
  int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  if (S_ISDIR(st.st_mode))
    return Fail(Status::Error(OPOS_E_NOHARDWARE), detail, path + ": is a folder");
  if (S_ISFIFO(st.st_mode)) {
    flags |= O_WRONLY;
  } else if (S_ISREG(st.st_mode)) {
    flags |= O_WRONLY | O_APPEND;
  } else {
    flags |= O_RDWR;
  }
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == EACCES && S_ISCHR(st.st_mode)) {
    // Some printer nodes may be written but not read: a one-way line is still a printer.
    fd = ::open(path.c_str(), (flags & ~O_RDWR) | O_WRONLY);
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ENXIO && S_ISFIFO(st.st_mode)) {
      return Fail(StatusOfErrno(error), detail, path + ": no program reads this FIFO");
    }
    return Fail(StatusOfErrno(error), detail, path + ": " + std::generic_category().message(error));
  }
  if (::isatty(fd)) {
    const auto line = SerialLineFromPositions(settings.baud_position, settings.parity_position);
    if (!line) {
      ::close(fd);
      return Fail(Status::Error(OPOS_E_NOHARDWARE), detail,
                  path + ": the entry's BaudRate (" + std::to_string(settings.baud_position) +
                      ") or Parity (" + std::to_string(settings.parity_position) +
                      ") lies outside its list");
    }
    if (!ConfigureSerialLine(fd, *line)) {
      const int error = errno;
      ::close(fd);
      return Fail(
          StatusOfErrno(error), detail,
          path + ": cannot set up the serial line: " + std::generic_category().message(error));
    }
    auto t = std::make_unique<FdTransport>(fd, FdKind::Other, true, path);
    t->set_timeout(settings.timeout_ms);
    out = std::move(t);
    return Status::Ok();
  }
  auto t = std::make_unique<FdTransport>(fd, FdKind::Other, false, path);
  t->set_timeout(settings.timeout_ms);
  out = std::move(t);
  return Status::Ok();
}

Status OpenTcp(const std::string& address_text, const PortSettings& settings,
               std::unique_ptr<Transport>& out, std::string& detail) {
  in_addr address{};
  if (::inet_pton(AF_INET, address_text.c_str(), &address) != 1) {
    return Fail(Status::Error(OPOS_E_NOHARDWARE), detail,
                "\"" + address_text + "\" is no IPv4 address");
  }
  const std::string port_text = tillkit::EnvOr("TILLKIT_NETPORT", std::to_string(kDefaultNetPort));
  int port = 0;
  if (port_text.empty() || port_text.size() > 5 ||
      port_text.find_first_not_of("0123456789") != std::string::npos ||
      (port = std::stoi(port_text)) < 1 || port > 65535) {
    return Fail(Status::Error(OPOS_E_NOHARDWARE), detail,
                "TILLKIT_NETPORT \"" + port_text + "\" is no TCP port");
  }
  const std::string name = address_text + ":" + std::to_string(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return Fail(StatusOfErrno(errno), detail, name + ": " + std::generic_category().message(errno));
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr = address;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    return Fail(StatusOfErrno(error), detail, name + ": " + std::generic_category().message(error));
  }
  // Wait for the connection within the entry's time-out.
  pollfd p{fd, POLLOUT, 0};
  const Deadline deadline(settings.timeout_ms);
  int n;
  while ((n = ::poll(&p, 1, deadline.Left())) < 0 && errno == EINTR) {
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (n == 0) {
    ::close(fd);
    return Fail(Status::Error(OPOS_E_NOHARDWARE), detail,
                "no answer from " + name + " within " + SecondsText(settings.timeout_ms));
  }
  if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    if (n < 0 || error == 0) error = errno;
    ::close(fd);
    return Fail(StatusOfErrno(error), detail, name + ": " + std::generic_category().message(error));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto t = std::make_unique<FdTransport>(fd, FdKind::Socket, true, name);
  t->set_timeout(settings.timeout_ms);
  out = std::move(t);
  return Status::Ok();
}

}  // namespace

std::string SecondsText(int ms) {
  std::string text = std::to_string(ms / 1000);
  if (int rest = ms % 1000) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

Status OpenTransport(const PortSettings& settings, std::unique_ptr<Transport>& out,
                     std::string& detail) {
  out.reset();
  if (settings.port.size() > 3 && ::strncasecmp(settings.port.c_str(), "IP_", 3) == 0) {
    return OpenTcp(settings.port.substr(3), settings, out, detail);
  }
  const auto path = tillkit::DosDevicePath(settings.port);
  if (!path) {
    return Fail(Status::Error(OPOS_E_NOHARDWARE), detail,
                "\"" + settings.port + "\" names no port (COMn, LPTn or IP_a.b.c.d)");
  }
  return OpenDevicePath(*path, settings, out, detail);
}

}  // namespace opos::transport
