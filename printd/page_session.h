// SPDX-License-Identifier: Apache-2.0
// One page's connection: its trust, its calls and its status listeners.
//
// Trust. getVersion and the connect message (the page's certificate) need none. Every other call
// is answered only for a page the machine's administrator trusts (`tillkit-printd trust`/`allow`):
// - a signed call is checked against the certificate the page sent at connect: a valid signature
//   over the call, a timestamp within 15 minutes, and a certificate that is, or chains to, one the
//   administrator trusts; a signed call that fails any check is refused, whatever its origin;
// - an unsigned call is answered when the page's origin is on the allow list, and (for the two calls
//   the client never signs, printers.getStatus and printers.stopListening) when the page's
//   certificate is trusted;
// - an origin on the deny list is refused everything.
// A refused call gets "Request blocked" (with the reason for a bad signature); so a page the shop
// has not trusted learns nothing of its printers. On a till with a desktop, the first call of a page
// neither trusted nor denied asks the cashier (consent.h); the page's messages wait for the answer,
// which holds for the connection (or for good, when the cashier says to remember it).
//
// Calls run on the session's strand of a small pool, one at a time and in the order they came, so a
// page's jobs reach the printer queues in the order it sent them, and a slow scheduler never holds up
// the network thread.
#pragma once

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "printd/consent.h"
#include "printd/picture_renderer.h"
#include "printd/print_hub.h"
#include "printd/request.h"
#include "printd/trust/request_signature.h"
#include "printd/trust/trust_store.h"
#include "printd/websocket_server.h"

namespace printd {

// The version pages are told: the client takes it as the protocol's version (2.2.4 and later speak
// every call this service answers in their current form).
inline constexpr const char* kProtocolVersion = "2.2.4";

class StatusListeners;

// What every session shares.
struct ServiceContext {
  PrintHub& hub;
  TrustStore& trust;
  StatusListeners& listeners;
  boost::asio::thread_pool& calls;
  ConsentBroker& consent;
  PictureRenderer& pictures;
};

class PageSession : public PageHandler, public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(ServiceContext& context, PageHandshake handshake, std::shared_ptr<PagePeer> peer);

  void OnMessage(std::string text) override;
  void OnOversized(const std::string& uid) override;
  void OnClose() override;

  // A status event for a printer this page listens to (any thread).
  void SendStatus(const PrinterEntry& printer, const PrinterStatus& status);
  // Whether the page listens to the printer (by its key), or to all printers.
  bool ListensTo(const std::string& key) const;

 private:
  void Handle(const std::string& text);
  // "" when the call may be answered, else the refusal; kAskCashier when the cashier may decide.
  std::string Authorize(const Request& request);
  static constexpr const char* kAskCashier = "ask";
  void Answered(bool allowed);
  Json Call(const Request& request, bool& replied_later);
  void Print(const Request& request);
  void StartListening(const Json& params);
  void StopListening();

  ServiceContext& context_;
  PageHandshake handshake_;
  std::shared_ptr<PagePeer> peer_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  std::string origin_;  // normalised; "" when the page sent none or it is no web origin
  std::optional<PageCertificate> certificate_;  // strand only
  enum class Consent { NotAsked, Asking, Allowed, Blocked };
  Consent consent_ = Consent::NotAsked;     // strand only
  std::vector<std::string> held_messages_;  // strand only: what came while the cashier decides

  mutable std::mutex listening_mutex_;
  std::set<std::string> listening_;  // printer keys
  std::vector<PrinterEntry> listened_;
  bool closed_ = false;
};

// Which sessions listen to which printers: status changes from the printer queues go to them.
class StatusListeners {
 public:
  void Add(const std::shared_ptr<PageSession>& session);
  void Remove(const PageSession* session);
  void Deliver(const PrinterEntry& printer, const std::vector<PrinterStatus>& statuses);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<PageSession>> sessions_;
};

// The status event's object as the client hands it to its printer callbacks.
Json StatusEvent(const std::string& printer_name, const PrinterStatus& status);

}  // namespace printd
