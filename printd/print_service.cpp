// SPDX-License-Identifier: Apache-2.0
#include "printd/print_service.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>

#include <csignal>
#include <cstdlib>

#include "printd/job_spool.h"
#include "printd/local_tls.h"
#include "printd/page_session.h"
#include "printd/print_hub.h"
#include "printd/service_log.h"
#include "printd/trust/trust_store.h"
#include "printd/websocket_server.h"

namespace printd {

// Builds the service, serves until a signal and then takes it down in order. Spooled jobs are read
// first but handed to the hub only once the server listens, so a start that fails returns 1
// without printing any. Pages come in through the sessions the server's factory makes, and printer
// status goes out from the queue threads through the hub's sink to the listeners. Locals are
// destroyed in reverse, so what is declared earlier outlives what is built on it.
int RunService(const ServiceOptions& options) {
  // A page that goes away mid-reply must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  JobSpool spool(options.state_dir + "/spool");
  std::vector<SpooledJob> waiting;
  std::vector<std::string> damaged;
  std::string error;
  if (!spool.Open(waiting, damaged, error)) {
    LogLine(error);
    return 1;
  }
  for (const std::string& path : damaged) LogLine("not a job, moved aside: " + path + ".damaged");

  TrustStore trust(options.state_dir);
  StatusListeners listeners;
  boost::asio::thread_pool calls(2);
  // The sink runs on the queues' threads and holds listeners by reference, so listeners must be
  // declared before the hub.
  PrintHub hub(
      spool, [&listeners](const PrinterEntry& printer, const std::vector<PrinterStatus>& statuses) {
        listeners.Deliver(printer, statuses);
      });
  // getenv gives null when the variable is unset, and a string must not be made from null, hence
  // the test below.
  const char* consent_script = std::getenv("TILLKIT_PRINTD_CONSENT_SCRIPT");
  ConsentBroker consent(trust, ConsentBroker::ProgramBesideUs(),
                        consent_script ? consent_script : "");
  PictureRenderer pictures(PictureRenderer::ProgramBesideUs());
  ServiceContext context{hub, trust, listeners, calls, consent, pictures};

  boost::asio::io_context io(1);
  WebSocketServer::Options server_options;
  server_options.ports = options.ports;
  server_options.max_connections = options.max_connections;
  boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
  if (!options.secure_ports.empty()) {
    // Without its certificate the service still serves ws://: http pages go on printing.
    TlsFiles files;
    std::string made;
    boost::system::error_code ec;
    if (!EnsureLocalTls(options.tls_dir, files, made, error)) {
      LogLine("no wss:// (" + error + ")");
    } else {
      if (!made.empty()) LogLine("made " + made + " in " + files.dir);
      // With these versions ruled out, TLS 1.2 and later remain.
      tls.set_options(boost::asio::ssl::context::default_workarounds |
                      boost::asio::ssl::context::no_sslv2 | boost::asio::ssl::context::no_sslv3 |
                      boost::asio::ssl::context::no_tlsv1 | boost::asio::ssl::context::no_tlsv1_1);
      tls.use_certificate_chain_file(files.server_chain, ec);
      if (!ec) tls.use_private_key_file(files.server_key, boost::asio::ssl::context::pem, ec);
      // Catches a failure of either step, as the key is loaded only if the chain was. The secure
      // ports and the context are set together, after both succeed.
      if (ec)
        LogLine("no wss:// (" + files.dir + ": " + ec.message() + ")");
      else {
        server_options.secure_ports = options.secure_ports;
        // The server gets a pointer to this local, which is declared before it and so outlives it.
        server_options.tls = &tls;
      }
    }
  }
  WebSocketServer server(
      io, server_options,
      [&context](const PageHandshake& handshake, std::shared_ptr<PagePeer> peer) {
        return std::make_shared<PageSession>(context, handshake, std::move(peer));
      });
  if (!server.Listen(error)) {
    LogLine("cannot listen: " + error);
    return 1;
  }
  LogLine(
      "listening on ws://localhost:" + std::to_string(server.port()) +
      (server.secure_port() ? " and wss://localhost:" + std::to_string(server.secure_port()) : "") +
      " (state in " + options.state_dir + ")");
  if (!waiting.empty())
    LogLine(std::to_string(waiting.size()) + " job(s) from the spool print now");
  // Moves the jobs out, so their count is logged before this.
  hub.Resume(std::move(waiting));

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int signal) {
    LogLine(std::string("stopping (") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") + ")");
    // The handler runs inside io.run() on this thread, so io.stop() makes run() return and the
    // shutdown below begins.
    server.Stop();
    io.stop();
  });
  io.run();
  // Jobs being printed finish; what waits stays in the spool for the next start.
  calls.join();
  // Comes after the pool is joined: a call still running could otherwise submit to a stopped hub,
  // and QueueOf would start a new queue for it.
  hub.Stop();
  return 0;
}

}  // namespace printd
