// SPDX-License-Identifier: Apache-2.0
#include "printd/websocket_connection.h"

namespace printd {

void StartTlsConnection(boost::asio::ip::tcp::socket socket,
                        std::shared_ptr<WebSocketServer::State> server, unsigned short port) {
  using websocket_connection::Connection;
  using websocket_connection::TlsStream;
  std::make_shared<Connection<TlsStream>>(std::move(socket), std::move(server), port)->Start();
}

}  // namespace printd
