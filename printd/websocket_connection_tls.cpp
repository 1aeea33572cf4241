// SPDX-License-Identifier: Apache-2.0
#include "printd/websocket_connection.h"

// Explicit instantiation places the TLS connection's template code in this unit, so callers need
// only the declaration.
template void printd::StartConnection<true>(boost::asio::ip::tcp::socket,
                                            std::shared_ptr<printd::WebSocketServer::State>,
                                            unsigned short);
