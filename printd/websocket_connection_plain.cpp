// SPDX-License-Identifier: Apache-2.0
#include "printd/websocket_connection.h"

namespace printd {

// Wraps an accepted socket in a shared Connection over a plain stream and starts it; no pointer is
// kept here, so the connection must own itself.
void StartPlainConnection(boost::asio::ip::tcp::socket socket,
                          std::shared_ptr<WebSocketServer::State> server, unsigned short port) {
  using websocket_connection::Connection;
  using websocket_connection::PlainStream;
  std::make_shared<Connection<PlainStream>>(std::move(socket), std::move(server), port)->Start();
}

}  // namespace printd
