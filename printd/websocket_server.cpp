// SPDX-License-Identifier: Apache-2.0
#include "printd/websocket_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <string>

#include "printd/json_text.h"
#include "printd/service_log.h"
#include "printd/websocket_server_state.h"

namespace printd {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// Opens the loopback listeners and hands each accepted socket to a plain or TLS connection. Listen
// binds first, then arms one accept per acceptor; the completion in Accept starts a connection and
// arms the next. State is held by shared pointer, so pending callbacks keep it and its acceptors
// alive after the server object is gone. Stop posts its work to the io context and so ends the
// accept loops. The two free functions only examine text.
std::string FindUid(const std::string& text) {
  static const std::string kKey = "\"uid\"";
  std::size_t at = 0;
  while ((at = text.find(kKey, at)) != std::string::npos) {
    std::size_t i = at + kKey.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == ':')) ++i;
    at += kKey.size();
    if (i >= text.size() || text[i] != '"') continue;
    const std::size_t end = text.find('"', i + 1);
    // In {"uid": "a7"} the key is at 1, i stops on the quote at 8 and end is 11, so two characters
    // are taken. An unclosed value or one over 128 characters sends the search on to the next key.
    if (end == std::string::npos || end - i - 1 > 128) continue;
    const std::string uid = text.substr(i + 1, end - i - 1);
    if (uid.find('\\') == std::string::npos) return uid;
  }
  return {};
}

bool IsLoopbackHost(const std::string& host_header, unsigned short port) {
  std::string host = LowerAscii(host_header);
  std::string port_text;
  const auto colon = host.rfind(':');
  const auto bracket = host.rfind(']');
  // A colon separates the port only when it comes after the closing bracket: [::1] stays whole,
  // while [::1]:9100 splits into [::1] and 9100.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    port_text = host.substr(colon + 1);
    host.resize(colon);
  }
  if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") return false;
  return port_text.empty() || port_text == std::to_string(port);
}

void WebSocketServer::State::Accept(tcp::acceptor& acceptor, bool secure) {
  // The handler holds State, and State holds the acceptor by unique_ptr, so the reference stays
  // valid even if the vector grows.
  acceptor.async_accept([self = shared_from_this(), &acceptor, secure](error_code ec,
                                                                       tcp::socket socket) {
    if (self->stopped) return;
    if (ec) {
      if (ec == net::error::operation_aborted) return;
      // Out of descriptors (EMFILE) and the like: the pending connection waits in the kernel's queue;
      // try again shortly rather than spin.
      LogLine("cannot accept a connection: " + ec.message());
      // The timer is captured by its own handler; otherwise it would be destroyed here and the
      // wait cancelled.
      auto timer = std::make_shared<net::steady_timer>(self->io, std::chrono::milliseconds(200));
      timer->async_wait(
          [self, &acceptor, timer, secure](error_code) { self->Accept(acceptor, secure); });
      return;
    }
    const unsigned short port = acceptor.local_endpoint(ec).port();
    if (secure)
      StartConnection<true>(std::move(socket), self, port);
    else
      StartConnection<false>(std::move(socket), self, port);
    self->Accept(acceptor, secure);
  });
}

unsigned short WebSocketServer::State::Bind(const std::vector<unsigned short>& ports, bool secure,
                                            std::string& error) {
  for (unsigned short port : ports) {
    auto v4 = std::make_unique<tcp::acceptor>(io);
    error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    v4->open(endpoint.protocol(), ec);
    if (!ec) v4->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) v4->bind(endpoint, ec);
    if (!ec) v4->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      error += (error.empty() ? "" : "; ") + std::string("127.0.0.1:") + std::to_string(port) +
               ": " + ec.message();
      continue;
    }
    // Read back because port 0 in the list lets the system choose; ::1 must then get the same
    // number.
    const unsigned short bound = v4->local_endpoint().port();
    acceptors.emplace_back(std::move(v4), secure);
    // ::1 as well where the machine has IPv6; a page reaching "localhost" may try it first.
    auto v6 = std::make_unique<tcp::acceptor>(io);
    const tcp::endpoint endpoint6(net::ip::make_address("::1"), bound);
    v6->open(endpoint6.protocol(), ec);
    if (!ec) v6->set_option(net::ip::v6_only(true), ec);
    if (!ec) v6->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) v6->bind(endpoint6, ec);
    if (!ec) v6->listen(net::socket_base::max_listen_connections, ec);
    // A failure on ::1 is not reported: the IPv4 listener is enough for the port to count as
    // taken.
    if (!ec) acceptors.emplace_back(std::move(v6), secure);
    return bound;
  }
  return 0;
}

WebSocketServer::WebSocketServer(net::io_context& io, Options options, PageHandlerFactory factory)
    : state_(std::make_shared<State>(io, std::move(options), std::move(factory))) {}

WebSocketServer::~WebSocketServer() { Stop(); }

bool WebSocketServer::Listen(std::string& error) {
  std::string why;
  port_ = state_->Bind(state_->options.ports, false, why);
  if (port_ == 0) {
    error = "no free port for ws://: " + why;
    return false;
  }
  if (state_->options.tls && !state_->options.secure_ports.empty()) {
    why.clear();
    secure_port_ = state_->Bind(state_->options.secure_ports, true, why);
    if (secure_port_ == 0) {
      error = "no free port for wss://: " + why;
      return false;
    }
  }
  // Accepting starts only after every wanted list is bound, so a failed Listen starts no
  // connection.
  for (auto& [acceptor, secure] : state_->acceptors) state_->Accept(*acceptor, secure);
  return true;
}

void WebSocketServer::Stop() {
  // Runs on the io context, where the open set may be touched; the captured pointer keeps State
  // alive when the destructor made the call.
  net::post(state_->io, [state = state_] {
    if (state->stopped) return;
    state->stopped = true;
    error_code ignored;
    for (auto& [acceptor, secure] : state->acceptors) acceptor->close(ignored);
    // The loop runs over a copy, so closing a peer may remove it from the set without breaking the
    // iteration.
    auto open = state->open;
    for (const auto& peer : open) peer->Close();
  });
}

}  // namespace printd
