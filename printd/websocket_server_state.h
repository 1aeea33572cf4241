// SPDX-License-Identifier: Apache-2.0
// What the WebSocket server shares with the connections it accepts (printd/websocket_*.cpp only): its
// listening state, and the starter of a page's connection over each kind of stream. Each starter is a
// unit of its own (websocket_connection_plain.cpp, websocket_connection_tls.cpp): a Beast WebSocket
// stream is a large template, and both in one unit made the slowest compile of the kit, which the
// whole service waited for.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "printd/websocket_server.h"

namespace printd {

struct WebSocketServer::State : std::enable_shared_from_this<WebSocketServer::State> {
  State(boost::asio::io_context& io, Options options, PageHandlerFactory factory)
      : io(io), options(std::move(options)), factory(std::move(factory)) {}

  boost::asio::io_context& io;
  Options options;
  PageHandlerFactory factory;
  std::vector<std::pair<std::unique_ptr<boost::asio::ip::tcp::acceptor>, bool>>
      acceptors;        // and whether it serves wss
  int connections = 0;  // io thread only
  bool stopped = false;
  std::set<std::shared_ptr<PagePeer>> open;  // io thread only: closed at Stop

  void Accept(boost::asio::ip::tcp::acceptor& acceptor, bool secure);
  // Binds 127.0.0.1 (and ::1 where there is IPv6) on the first free port of the list; 0 when none is.
  unsigned short Bind(const std::vector<unsigned short>& ports, bool secure, std::string& error);
};

// Serves one connection accepted on `port`: ws:// (plain) or wss:// (TLS, with the server's context),
// the upgrade request and its checks, then the page's messages. The connection keeps itself alive.
// Defined in websocket_connection.h and instantiated once for each stream, each in a unit of its own.
template <bool kTls>
void StartConnection(boost::asio::ip::tcp::socket socket,
                     std::shared_ptr<WebSocketServer::State> server, unsigned short port);

}  // namespace printd
