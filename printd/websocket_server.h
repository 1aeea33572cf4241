// SPDX-License-Identifier: Apache-2.0
// The service's WebSocket transport (Boost.Beast over Asio): listens on loopback only, on the first
// port of a list that is free (as the client tries them in that order), refuses what is not a
// WebSocket upgrade from this machine, and hands each connection's messages, whole and in order, to
// a handler made for it.
//
// The checks made before a page's messages are read:
// - the Host header names this machine (localhost, 127.0.0.1 or [::1]) and our port: a page of
//   another site that made its own name resolve to 127.0.0.1 (DNS rebinding) is refused;
// - no more than max_connections at once: one more is answered 503 and closed;
// - a message over max_message bytes is read to its end and dropped: its handler hears of it (with
//   the request's uid when one can be found at either end) and the connection goes on.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace printd {

// What a connection's handler can do with its page. Send may be called from any thread.
class PagePeer {
 public:
  virtual ~PagePeer() = default;
  virtual void Send(std::string text) = 0;
  virtual void Close() = 0;
};

struct PageHandshake {
  std::string origin;  // the Origin header ("" when there is none: not a browser page)
  std::string remote;  // "127.0.0.1:53412", for the log
};

// One connection's side of the service. Called on the transport's thread, one call at a time.
class PageHandler {
 public:
  virtual ~PageHandler() = default;
  virtual void OnMessage(std::string text) = 0;
  // A message too long to take; uid is the request's when one was found, else "".
  virtual void OnOversized(const std::string& uid) = 0;
  virtual void OnClose() = 0;
};

using PageHandlerFactory = std::function<std::shared_ptr<PageHandler>(
    const PageHandshake& handshake, std::shared_ptr<PagePeer> peer)>;

class WebSocketServer {
 public:
  struct Options {
    std::vector<unsigned short> ports;  // tried in order; the first free one on 127.0.0.1 is taken
    // wss:// on the first free of these, with tls (nullptr or no ports: no wss).
    std::vector<unsigned short> secure_ports;
    boost::asio::ssl::context* tls = nullptr;
    int max_connections = 100;
    std::size_t max_message = std::size_t{16} * 1024 * 1024;
    std::size_t max_unsent =
        std::size_t{64} * 1024 * 1024;  // a page that reads nothing of its replies is closed
  };

  WebSocketServer(boost::asio::io_context& io, Options options, PageHandlerFactory factory);
  ~WebSocketServer();

  // Binds 127.0.0.1 and, where the machine has it, ::1 on the first free port of each list. False
  // with error when no port of a list is free.
  bool Listen(std::string& error);
  unsigned short port() const { return port_; }
  unsigned short secure_port() const { return secure_port_; }  // 0 without wss
  // Stops accepting; open connections are closed.
  void Stop();

  struct State;  // shared with the connections, which outlive a call

 private:
  std::shared_ptr<State> state_;
  unsigned short port_ = 0, secure_port_ = 0;
};

// The uid of a request found in a piece of its text ("uid":"..."), for messages too long to parse.
std::string FindUid(const std::string& text);

// Whether a Host header names this machine on `port` (port optional in the header).
bool IsLoopbackHost(const std::string& host, unsigned short port);

}  // namespace printd
