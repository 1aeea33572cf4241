// SPDX-License-Identifier: Apache-2.0
// The print service put together: the spool and the printer queues, the trust store, the WebSocket
// server and the sessions of the pages connected to it. Runs until SIGINT or SIGTERM (or Stop).
#pragma once

#include <string>
#include <vector>

namespace printd {

struct ServiceOptions {
  std::string state_dir;  // $TILLKIT_PREFIX/printd: the spool, the trust decisions
  // The client tries these in order for ws:// (8182, 8283, 8384, 8485); the first free one is taken.
  std::vector<unsigned short> ports = {8182, 8283, 8384, 8485};
  // https pages may only open wss://; the client tries these in order (none: no wss).
  std::vector<unsigned short> secure_ports = {8181, 8282, 8383, 8484};
  std::string tls_dir;  // the local CA and server certificate (local_tls.h)
  int max_connections = 100;
};

// Serves until a stop signal; the process's exit status (0 after a stop, 1 when it could not start).
int RunService(const ServiceOptions& options);

}  // namespace printd
