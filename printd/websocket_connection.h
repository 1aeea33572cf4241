// SPDX-License-Identifier: Apache-2.0
// One page's WebSocket connection, as a template over its stream (printd/websocket_connection_*.cpp
// instantiate it once each, for ws:// and wss://).
#pragma once

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "printd/service_log.h"
#include "printd/websocket_server_state.h"

namespace printd::websocket_connection {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The most one read asks for. It bounds how far a message can pass the size limit before OnRead
// notices.
constexpr std::size_t kReadPiece = std::size_t{64} * 1024;
constexpr std::size_t kUidWindow = 4096;  // kept of each end of a message too long to take
constexpr auto kHandshakeTime = std::chrono::seconds(10);

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One page's connection over a plain or a TLS stream: the TLS handshake (wss), the HTTP upgrade
// request and its checks, then whole messages in and a queue of messages out.
template <class Stream>
class Connection : public PagePeer, public std::enable_shared_from_this<Connection<Stream>> {
  // Chooses between the two transports at compile time. Code that exists only for TLS has to stay
  // inside `if constexpr`, as it would not compile for the plain stream.
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;
  using std::enable_shared_from_this<Connection<Stream>>::shared_from_this;

 public:
  // ws_ is declared before server_ and so is initialised first: MakeStream still reads *server
  // before the pointer is moved away. Nothing asynchronous starts here, because shared_from_this()
  // works only once a shared_ptr owns the object; that is left to Start.
  Connection(tcp::socket socket, std::shared_ptr<WebSocketServer::State> server,
             unsigned short port)
      : ws_(MakeStream(std::move(socket), *server)), server_(std::move(server)), port_(port) {}

  void Start() {
    // One deadline for everything up to the upgrade: the 10 seconds cover the TLS handshake,
    // reading the request and writing a refusal together. OnRequest lifts it when the request is
    // accepted.
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
    parser_.header_limit(16 * 1024);
    // An upgrade request has no body, so one that announces a body fails in the parser.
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

  // May be called from outside the stream's executor: the work is posted there, since the stream
  // and the queue have no lock. post does not run the lambda inside this call, so a handler may
  // send from within OnMessage without re-entering the connection.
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

  // Answers in plain HTTP, since the connection is not a WebSocket yet, and then ends it. Needs
  // remote_ and a parsed request, so it is for use from OnRequest.
  void Refuse(http::status status, const std::string& why) {
    LogLine("connection from " + remote_ + " refused: " + why);
    // async_write keeps only a reference to the response, so the completion handler holds the
    // shared_ptr until the writing is done.
    auto response =
        std::make_shared<http::response<http::string_body>>(status, parser_.get().version());
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->keep_alive(false);
    response->body() = why + "\n";
    // Works out Content-Length from the body, so it has to follow the line that sets it.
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
    // Asked with an error code because the peer may be gone already, and the throwing form would
    // then end in an exception.
    const auto endpoint = beast::get_lowest_layer(ws_).socket().remote_endpoint(ignored);
    remote_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    if (ec) return Finish();
    const auto& request = parser_.get();
    if (!websocket::is_upgrade(request)) {
      return Refuse(http::status::upgrade_required,
                    "This is a WebSocket print service; connect with a print client.");
    }
    // Host carries the name the page used to get here. A foreign name that was made to resolve to
    // this machine still shows up as itself and is turned away.
    const std::string host(request[http::field::host]);
    if (!IsLoopbackHost(host, port_)) {
      return Refuse(http::status::forbidden, "Host \"" + host + "\" is not this machine");
    }
    if (server_->connections >= server_->options.max_connections) {
      return Refuse(http::status::service_unavailable, "Too many connections");
    }
    // Counted only after every check has passed, so refused requests take no place. With a limit
    // of 2 the third request finds 2 >= 2 and is refused. counted_ makes Finish give back exactly
    // what was taken.
    ++server_->connections;
    counted_ = true;
    handshake_.origin = std::string(request[http::field::origin]);
    handshake_.remote = remote_;
    // The websocket layer brings its own timeouts, set on the next line. The stream's deadline
    // must go first, or it would cut the open connection after 10 seconds.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Beast's own limit would fail the connection on a long message. Without it OnRead can read
    // such a message to its end, report it and keep the connection.
    ws_.read_message_max(
        std::numeric_limits<std::uint64_t>::max());  // the size is checked as it is read
    ws_.async_accept(request,
                     [self = shared_from_this()](beast::error_code ec) { self->OnAccepted(ec); });
  }

  void OnAccepted(beast::error_code ec) {
    if (ec || server_->stopped) return Finish();
    // The connection joins `open` only now, after the accept succeeded and the server was found
    // still running. Finish takes it out again.
    server_->open.insert(shared_from_this());
    handler_ = server_->factory(handshake_, shared_from_this());
    // buffer_ was used for the HTTP request and now receives message data. Bytes left in it would
    // be read as the start of the first message.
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
    // Checked before the piece is added, so message_ never grows past max. With a limit of 100000,
    // 65536 bytes held and a piece of 40000, the sum is 105536: the first 4096 held bytes become
    // head_, the rest is dropped, and the piece goes to tail_.
    if (!oversized_ && message_.size() + piece.size() > max) {
      oversized_ = true;
      head_ = message_.substr(0, kUidWindow);
      message_.clear();
      message_.shrink_to_fit();
    }
    if (oversized_) {
      tail_ += piece;
      // Keeps the last kUidWindow bytes, so a message of any length costs little memory while it
      // is read to its end.
      if (tail_.size() > kUidWindow) tail_.erase(0, tail_.size() - kUidWindow);
    } else {
      message_ += piece;
    }
    if (ws_.is_message_done()) {
      if (oversized_) {
        // The uid may stand near either end of the message, so the start is searched first and
        // then the end. When neither gives one, the handler is still told, with an empty uid.
        std::string uid = FindUid(head_);
        if (uid.empty()) uid = FindUid(tail_);
        oversized_ = false;
        head_.clear();
        tail_.clear();
        handler_->OnOversized(uid);
      } else {
        std::string text;
        // The swap hands the text over without copying and leaves message_ empty for the next
        // message.
        text.swap(message_);
        handler_->OnMessage(std::move(text));
      }
    }
    Read();
  }

  void Queue(std::string text) {
    if (closed_) return;
    // unsent_ includes the message being written until its write completes. With a limit of 1000,
    // 600 bytes unsent and 500 new ones make 1100, and the connection is closed.
    unsent_ += text.size();
    if (unsent_ > server_->options.max_unsent) {
      LogLine("connection from " + remote_ + " closed: it reads none of its replies");
      return CloseNow();
    }
    out_.push_back(std::move(text));
    // A websocket stream allows one write at a time. While one is running the text just waits, and
    // the write's completion picks it up.
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (out_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    ws_.text(true);
    // The buffer points into the front string, which therefore stays in the queue until the write
    // completes. Adding at the back of a deque does not move it.
    ws_.async_write(net::buffer(out_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->unsent_ -= self->out_.front().size();
                      self->out_.pop_front();
                      if (ec) return self->Finish();
                      self->WriteNext();
                    });
  }

  // Ends the connection without a WebSocket closing handshake, so a peer that no longer reads
  // cannot delay it. Pending reads and writes then complete with an error, and their calls to
  // Finish find closed_ set.
  void CloseNow() {
    if (closed_) return;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    Finish();
  }

  // The common end of every path, reached more than once when a read and a write both fail.
  // closed_ lets the first call through, so the count drops once and the handler hears OnClose at
  // most once. A connection that was never accepted has no handler to tell.
  void Finish() {
    if (closed_) return;
    closed_ = true;
    if (counted_) --server_->connections;
    counted_ = false;
    server_->open.erase(shared_from_this());
    if (handler_) {
      // Moved out before the call, so the connection lets go of its handler even if the two refer
      // to each other.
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

}  // namespace printd::websocket_connection

namespace printd {

// make_shared comes before Start because Start needs shared_from_this(). Afterwards nobody here
// keeps the pointer: the handlers of pending operations hold the connection alive, and it goes
// when the last of them and any other owner is gone.
template <bool kTls>
void StartConnection(boost::asio::ip::tcp::socket socket,
                     std::shared_ptr<WebSocketServer::State> server, unsigned short port) {
  using Stream =
      std::conditional_t<kTls, websocket_connection::TlsStream, websocket_connection::PlainStream>;
  std::make_shared<websocket_connection::Connection<Stream>>(std::move(socket), std::move(server),
                                                             port)
      ->Start();
}

}  // namespace printd
