// SPDX-License-Identifier: Apache-2.0
#include "printd/websocket_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cctype>
#include <deque>
#include <limits>
#include <mutex>
#include <set>

#include "printd/json_text.h"
#include "printd/service_log.h"

namespace printd {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kReadPiece = std::size_t{64} * 1024;
constexpr std::size_t kUidWindow = 4096;  // kept of each end of a message too long to take
constexpr auto kHandshakeTime = std::chrono::seconds(10);

}  // namespace

std::string FindUid(const std::string& text) {
  static const std::string kKey = "\"uid\"";
  std::size_t at = 0;
  while ((at = text.find(kKey, at)) != std::string::npos) {
    std::size_t i = at + kKey.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == ':')) ++i;
    at += kKey.size();
    if (i >= text.size() || text[i] != '"') continue;
    const std::size_t end = text.find('"', i + 1);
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
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    port_text = host.substr(colon + 1);
    host.resize(colon);
  }
  if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") return false;
  return port_text.empty() || port_text == std::to_string(port);
}

struct WebSocketServer::State : std::enable_shared_from_this<WebSocketServer::State> {
  State(net::io_context& io, Options options, PageHandlerFactory factory)
      : io(io), options(std::move(options)), factory(std::move(factory)) {}

  net::io_context& io;
  Options options;
  PageHandlerFactory factory;
  std::vector<std::pair<std::unique_ptr<tcp::acceptor>, bool>>
      acceptors;        // and whether it serves wss
  int connections = 0;  // io thread only
  bool stopped = false;
  std::set<std::shared_ptr<PagePeer>> open;  // io thread only: closed at Stop

  void Accept(tcp::acceptor& acceptor, bool secure);
  // Binds 127.0.0.1 (and ::1 where there is IPv6) on the first free port of the list; 0 when none is.
  unsigned short Bind(const std::vector<unsigned short>& ports, bool secure, std::string& error);
};

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One page's connection over a plain or a TLS stream: the TLS handshake (wss), the HTTP upgrade
// request and its checks, then whole messages in and a queue of messages out.
template <class Stream>
class Connection : public PagePeer, public std::enable_shared_from_this<Connection<Stream>> {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;
  using std::enable_shared_from_this<Connection<Stream>>::shared_from_this;

 public:
  Connection(tcp::socket socket, std::shared_ptr<WebSocketServer::State> server,
             unsigned short port)
      : ws_(MakeStream(std::move(socket), *server)), server_(std::move(server)), port_(port) {}

  void Start() {
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
    parser_.header_limit(16 * 1024);
    parser_.body_limit(0);
    if constexpr (kTls) {
      ws_.next_layer().async_handshake(net::ssl::stream_base::server,
                                       [self = shared_from_this()](beast::error_code ec) {
                                         if (ec) return self->Finish();
                                         self->ReadRequest();
                                       });
    } else {
      ReadRequest();
    }
  }

  void Send(std::string text) override {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->Queue(std::move(text));
    });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
  }

 private:
  static websocket::stream<Stream> MakeStream(tcp::socket socket, WebSocketServer::State& server) {
    if constexpr (kTls)
      return websocket::stream<Stream>(std::move(socket), *server.options.tls);
    else
      return websocket::stream<Stream>(std::move(socket));
  }

  void ReadRequest() {
    http::async_read(
        ws_.next_layer(), buffer_, parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
  }

  void Refuse(http::status status, const std::string& why) {
    LogLine("connection from " + remote_ + " refused: " + why);
    auto response =
        std::make_shared<http::response<http::string_body>>(status, parser_.get().version());
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->keep_alive(false);
    response->body() = why + "\n";
    response->prepare_payload();
    http::async_write(ws_.next_layer(), *response,
                      [self = shared_from_this(), response](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        beast::get_lowest_layer(self->ws_).socket().shutdown(
                            tcp::socket::shutdown_both, ignored);
                        self->Finish();
                      });
  }

  void OnRequest(beast::error_code ec) {
    beast::error_code ignored;
    const auto endpoint = beast::get_lowest_layer(ws_).socket().remote_endpoint(ignored);
    remote_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    if (ec) return Finish();
    const auto& request = parser_.get();
    if (!websocket::is_upgrade(request)) {
      return Refuse(http::status::upgrade_required,
                    "This is a WebSocket print service; connect with a print client.");
    }
    const std::string host(request[http::field::host]);
    if (!IsLoopbackHost(host, port_)) {
      return Refuse(http::status::forbidden, "Host \"" + host + "\" is not this machine");
    }
    if (server_->connections >= server_->options.max_connections) {
      return Refuse(http::status::service_unavailable, "Too many connections");
    }
    ++server_->connections;
    counted_ = true;
    handshake_.origin = std::string(request[http::field::origin]);
    handshake_.remote = remote_;
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(
        std::numeric_limits<std::uint64_t>::max());  // the size is checked as it is read
    ws_.async_accept(request,
                     [self = shared_from_this()](beast::error_code ec) { self->OnAccepted(ec); });
  }

  void OnAccepted(beast::error_code ec) {
    if (ec || server_->stopped) return Finish();
    server_->open.insert(shared_from_this());
    handler_ = server_->factory(handshake_, shared_from_this());
    buffer_.consume(buffer_.size());
    Read();
  }

  void Read() {
    ws_.async_read_some(
        buffer_, kReadPiece,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) return Finish();
    const std::size_t max = server_->options.max_message;
    const std::string piece = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!oversized_ && message_.size() + piece.size() > max) {
      oversized_ = true;
      head_ = message_.substr(0, kUidWindow);
      message_.clear();
      message_.shrink_to_fit();
    }
    if (oversized_) {
      tail_ += piece;
      if (tail_.size() > kUidWindow) tail_.erase(0, tail_.size() - kUidWindow);
    } else {
      message_ += piece;
    }
    if (ws_.is_message_done()) {
      if (oversized_) {
        std::string uid = FindUid(head_);
        if (uid.empty()) uid = FindUid(tail_);
        oversized_ = false;
        head_.clear();
        tail_.clear();
        handler_->OnOversized(uid);
      } else {
        std::string text;
        text.swap(message_);
        handler_->OnMessage(std::move(text));
      }
    }
    Read();
  }

  void Queue(std::string text) {
    if (closed_) return;
    unsent_ += text.size();
    if (unsent_ > server_->options.max_unsent) {
      LogLine("connection from " + remote_ + " closed: it reads none of its replies");
      return CloseNow();
    }
    out_.push_back(std::move(text));
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (out_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(out_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->unsent_ -= self->out_.front().size();
                      self->out_.pop_front();
                      if (ec) return self->Finish();
                      self->WriteNext();
                    });
  }

  void CloseNow() {
    if (closed_) return;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    Finish();
  }

  void Finish() {
    if (closed_) return;
    closed_ = true;
    if (counted_) --server_->connections;
    counted_ = false;
    server_->open.erase(shared_from_this());
    if (handler_) {
      auto handler = std::move(handler_);
      handler->OnClose();
    }
  }

  websocket::stream<Stream> ws_;
  std::shared_ptr<WebSocketServer::State> server_;
  unsigned short port_;  // the port the page connected to: its Host header names it
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  PageHandshake handshake_;
  std::string remote_;
  std::shared_ptr<PageHandler> handler_;
  std::string message_, head_, tail_;
  bool oversized_ = false;
  std::deque<std::string> out_;
  std::size_t unsent_ = 0;
  bool writing_ = false, closed_ = false, counted_ = false;
};

}  // namespace

void WebSocketServer::State::Accept(tcp::acceptor& acceptor, bool secure) {
  acceptor.async_accept([self = shared_from_this(), &acceptor, secure](beast::error_code ec,
                                                                       tcp::socket socket) {
    if (self->stopped) return;
    if (ec) {
      if (ec == net::error::operation_aborted) return;
      // Out of descriptors (EMFILE) and the like: the pending connection waits in the kernel's queue;
      // try again shortly rather than spin.
      LogLine("cannot accept a connection: " + ec.message());
      auto timer = std::make_shared<net::steady_timer>(self->io, std::chrono::milliseconds(200));
      timer->async_wait(
          [self, &acceptor, timer, secure](beast::error_code) { self->Accept(acceptor, secure); });
      return;
    }
    const unsigned short port = acceptor.local_endpoint(ec).port();
    if (secure)
      std::make_shared<Connection<TlsStream>>(std::move(socket), self, port)->Start();
    else
      std::make_shared<Connection<PlainStream>>(std::move(socket), self, port)->Start();
    self->Accept(acceptor, secure);
  });
}

unsigned short WebSocketServer::State::Bind(const std::vector<unsigned short>& ports, bool secure,
                                            std::string& error) {
  for (unsigned short port : ports) {
    auto v4 = std::make_unique<tcp::acceptor>(io);
    beast::error_code ec;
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
  for (auto& [acceptor, secure] : state_->acceptors) state_->Accept(*acceptor, secure);
  return true;
}

void WebSocketServer::Stop() {
  net::post(state_->io, [state = state_] {
    if (state->stopped) return;
    state->stopped = true;
    beast::error_code ignored;
    for (auto& [acceptor, secure] : state->acceptors) acceptor->close(ignored);
    auto open = state->open;
    for (const auto& peer : open) peer->Close();
  });
}

}  // namespace printd
