// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/window_messages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dialog/window_directory.h"

namespace dlg::messages {
namespace {

// Carries one window message per connection: Send connects, writes a Request and waits for a
// Reply, while the receiving process accepts in ServeWaiting and answers in ServeOne. The sockets
// are SOCK_SEQPACKET, so each struct travels as one whole packet and a single recv with a size
// check is enough. Listen must have succeeded before ServeWaiting has anything to do.
constexpr std::uint32_t kMagic = 0x544b574d;  // "TKWM"

// Both processes must agree on this layout. Four 32-bit fields put the 64-bit ones at offset 16,
// so there is no padding between them.
struct Request {
  std::uint32_t magic;
  std::uint32_t serial;
  std::uint32_t msg;
  std::uint32_t reserved;
  std::uint64_t wparam;
  std::int64_t lparam;
};
struct Reply {
  std::uint32_t magic;
  std::uint32_t delivered;
  std::int64_t result;
};

int g_listen_fd = -1;
std::string g_listen_path;

bool Address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path the longest path is 107
  // bytes.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits until fd is ready for `events`, at most timeout_ms.
bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & events);
  }
}

void ServeOne(int conn) {
  Request request{};
  // A client that connects and sends nothing holds up the user-interface thread for a second at
  // most.
  if (!WaitFor(conn, POLLIN, 1000)) return;
  if (::recv(conn, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request) ||
      request.magic != kMagic)
    return;
  Reply reply{kMagic, 0, 0};
  CWnd* target = windows::LocalWindow(static_cast<int>(request.serial));
  // The window may have closed since the sender read the file; the reply then keeps delivered and
  // result at 0. The message is checked here as well as in Send, because a pointer parameter would
  // mean nothing in this process.
  if (target && CrossesProcesses(request.msg)) {
    reply.delivered = 1;
    reply.result = target->SendMessage(request.msg, static_cast<WPARAM>(request.wparam),
                                       static_cast<LPARAM>(request.lparam));
  }
  ::send(conn, &reply, sizeof reply, MSG_NOSIGNAL);
}

}  // namespace

bool CrossesProcesses(UINT msg) {
  switch (msg) {
    case WM_CLOSE:
    case WM_SYSCOMMAND:
    case TCM_GETITEMCOUNT:
    case TCM_GETCURSEL:
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: return true;
    default: return false;
  }
}

int Listen(const std::string& path) {
  // Publish calls this before every write, so the same path must keep the open socket and its
  // waiting connections.
  if (g_listen_fd >= 0 && path == g_listen_path) return g_listen_fd;
  StopListening();
  sockaddr_un addr{};
  if (!Address(path, addr)) return -1;
  // Non-blocking so that accept4 in ServeWaiting returns with EAGAIN once the queue is empty,
  // instead of stopping the thread.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  // bind refuses a path that already exists, which is why a leftover socket file is unlinked
  // first.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  g_listen_fd = fd;
  g_listen_path = path;
  return fd;
}

void StopListening() {
  if (g_listen_fd < 0) return;
  ::close(g_listen_fd);
  ::unlink(g_listen_path.c_str());
  g_listen_fd = -1;
  g_listen_path.clear();
}

int ListeningDescriptor() { return g_listen_fd; }

void ServeWaiting() {
  if (g_listen_fd < 0) return;
  for (;;) {
    const int conn = ::accept4(g_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more waits (EAGAIN) or the socket failed
    }
    ServeOne(conn);
    ::close(conn);
  }
}

LRESULT Send(const std::string& socket_path, int serial, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!CrossesProcesses(msg)) return 0;
  sockaddr_un addr{};
  if (!Address(socket_path, addr)) return 0;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  LRESULT result = 0;
  Request request{kMagic, static_cast<std::uint32_t>(serial), msg,
                  0,      static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
  Reply reply{};
  // The steps stop at the first failure, leaving result at 0. MSG_NOSIGNAL turns a closed peer
  // into an error return instead of SIGPIPE.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, &request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request) &&
      WaitFor(fd, POLLIN, kReplyTimeoutMs) &&
      ::recv(fd, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply) &&
      reply.magic == kMagic) {
    result = static_cast<LRESULT>(reply.result);
  }
  ::close(fd);
  return result;
}

}  // namespace dlg::messages
