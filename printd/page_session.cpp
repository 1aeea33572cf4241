// SPDX-License-Identifier: Apache-2.0
#include "printd/page_session.h"

#include <boost/asio/post.hpp>

#include <algorithm>

#include "printd/json_text.h"
#include "printd/network_info.h"
#include "printd/print_data.h"
#include "printd/printer_directory.h"
#include "printd/service_log.h"
#include "printd/trust/origin.h"

namespace printd {
namespace {

// Serves one page's connection: each message is parsed, authorized, carried out and answered under
// its uid. Messages are posted to a strand, so Handle runs for one at a time and needs no lock for
// the consent and certificate it keeps. While the cashier is being asked about the page's origin,
// further messages are held and then replayed in order. The list of printers listened to has its
// own mutex, because status reports reach a session through StatusListeners rather than through
// the strand.
constexpr char kBlocked[] = "Request blocked";
constexpr char kNotFound[] = "Specified printer could not be found.";
constexpr int kMaxCopies = 100;  // more copies of one receipt are a mistake, not a job

// Calls the client sends without a signature, whatever the page has set up.
bool NeverSigned(const std::string& call) {
  return call == "printers.getStatus" || call == "printers.stopListening";
}

// The paper width is derived from the dots: up to 384 is reported as 58 mm, anything wider, such
// as 576, as 80 mm.
Json DetailOf(const PrinterEntry& printer) {
  Json detail;
  detail["name"] = printer.name;
  detail["driver"] = printer.driver;
  detail["connection"] = printer.connection;
  detail["default"] = printer.is_default;
  detail["density"] = kPrinterDpi;
  detail["paperWidthDots"] = printer.paper_dots;
  detail["paperWidthMm"] = printer.paper_dots <= 384 ? 58 : 80;
  detail["kind"] = printer.kind == PrinterEntry::Kind::Ldn ? "opos" : "cups";
  return detail;
}

// A call's failure that the page hears as its error.
struct CallError {
  std::string text;
};

}  // namespace

Json StatusEvent(const std::string& printer_name, const PrinterStatus& status) {
  Json event;
  event["printerName"] = printer_name;
  event["eventType"] = "PRINTER";
  event["statusText"] = status.text;
  event["severity"] = status.severity;
  event["statusCode"] = status.code;
  event["message"] = status.message;
  return event;
}

PageSession::PageSession(ServiceContext& context, PageHandshake handshake,
                         std::shared_ptr<PagePeer> peer)
    : context_(context),
      handshake_(std::move(handshake)),
      peer_(std::move(peer)),
      strand_(boost::asio::make_strand(context.calls.get_executor())) {
  // An origin that cannot be normalized is left empty, like a missing one. Authorize then neither
  // looks it up nor asks the cashier about it, and log lines name the remote address instead.
  if (!handshake_.origin.empty()) origin_ = NormalizeOrigin(handshake_.origin).value_or("");
}

// The handler holds a shared pointer, so the session outlives messages still waiting on the
// strand.
void PageSession::OnMessage(std::string text) {
  boost::asio::post(strand_,
                    [self = shared_from_this(), text = std::move(text)] { self->Handle(text); });
}

// Does not pass through Handle, so the page gets this error even while its other messages are held
// for the cashier.
void PageSession::OnOversized(const std::string& uid) {
  boost::asio::post(strand_, [self = shared_from_this(), uid] {
    LogLine(self->handshake_.remote + ": a message over 16 MiB was dropped");
    self->peer_->Send(ErrorReply(uid, "Message too large: a message may hold at most 16 MiB"));
  });
}

// Runs on the strand, hence after the messages posted before it. The printers are given back to
// the hub first; then closed_ is set under the mutex, so that a Deliver already holding this
// session finds ListensTo false.
void PageSession::OnClose() {
  boost::asio::post(strand_, [self = shared_from_this()] {
    self->StopListening();
    self->context_.listeners.Remove(self.get());
    std::lock_guard lock(self->listening_mutex_);
    self->closed_ = true;
  });
}

bool PageSession::ListensTo(const std::string& key) const {
  std::lock_guard lock(listening_mutex_);
  return !closed_ && listening_.count(key) > 0;
}

// Goes straight to the peer, without the strand, so a status event can arrive between a call and
// its reply.
void PageSession::SendStatus(const PrinterEntry& printer, const PrinterStatus& status) {
  peer_->Send(PrinterEventMessage(StatusEvent(printer.name, status)));
}

// Returns empty text when the call may run, kAskCashier when the cashier has to decide, and
// otherwise the refusal to send to the page. The order of the tests is the policy: the first one
// that applies decides.
std::string PageSession::Authorize(const Request& request) {
  if (request.call == "getVersion") return {};
  // Comes before the signature, so a valid signature does not help an origin that is denied.
  if (!origin_.empty() && context_.trust.Decide(origin_) == OriginDecision::kDenied)
    return kBlocked;
  // A signature that is missing, empty or not text makes the call unsigned; it is not treated as a
  // bad signature.
  const auto signature = request.message.find("signature");
  const bool signed_call = signature != request.message.end() && signature->is_string() &&
                           !signature->get_ref<const std::string&>().empty();
  const auto now = std::chrono::system_clock::now();
  // A signed call stands or falls by its signature: when the check fails, neither an allowed
  // origin nor the cashier's earlier consent is tried.
  if (signed_call) {
    if (!certificate_) return std::string(kBlocked) + ": " + Explain(RequestCheck::kNoCertificate);
    const RequestCheck check =
        CheckRequestSignature(*certificate_, request.message, now, context_.trust);
    if (check == RequestCheck::kAccepted) return {};
    return std::string(kBlocked) + ": " + Explain(check);
  }
  if (!origin_.empty() && context_.trust.Decide(origin_) == OriginDecision::kAllowed) return {};
  // The client leaves these calls unsigned even on a page that signs the rest, so the page's
  // certificate being accepted is enough for them.
  if (NeverSigned(request.call) && certificate_ &&
      CheckPageCertificate(*certificate_, now, context_.trust) == RequestCheck::kAccepted) {
    return {};
  }
  if (consent_ == Consent::Allowed) return {};
  // Asks only while no answer has been given: after either answer consent_ is no longer NotAsked,
  // and a blocked page falls through to the refusal.
  if (consent_ == Consent::NotAsked && !origin_.empty() && context_.consent.CanAsk())
    return kAskCashier;
  return kBlocked;
}

// consent_ is set before the replay; were it still Asking, Handle would put each message back on
// the list. The first text replayed is the call that raised the question, and it goes through
// Authorize again with the answer in place.
void PageSession::Answered(bool allowed) {
  consent_ = allowed ? Consent::Allowed : Consent::Blocked;
  std::vector<std::string> held;
  held.swap(held_messages_);
  for (const std::string& text : held) Handle(text);
}

// Must run on the strand, as it does from OnMessage and Answered: consent_, certificate_ and
// held_messages_ are used without a lock.
void PageSession::Handle(const std::string& text) {
  if (consent_ == Consent::Asking) {
    held_messages_.push_back(text);  // in order, after the one that asked
    return;
  }
  std::string error, uid;
  const std::optional<Request> request = ParseRequest(text, error, uid);
  if (!request) {
    LogLine(handshake_.remote + ": " + error);
    peer_->Send(ErrorReply(uid, error));
    return;
  }
  // A ping gets no reply.
  if (request->kind == Request::Kind::Ping) return;
  if (request->kind == Request::Kind::Certificate) {
    // Kept even when the check below fails, and the page still gets a plain result. The refusal
    // comes later, when a call relies on the certificate.
    certificate_.emplace(request->certificate);
    // Said once per connection, so that an administrator sees which site to trust.
    const RequestCheck check =
        CheckPageCertificate(*certificate_, std::chrono::system_clock::now(), context_.trust);
    if (check != RequestCheck::kAccepted && check != RequestCheck::kNoCertificate) {
      LogLine((origin_.empty() ? handshake_.remote : origin_) +
              ": its certificate: " + Explain(check));
    }
    peer_->Send(ResultReply(request->uid, nullptr));
    return;
  }
  const std::string refusal = Authorize(*request);
  if (refusal == kAskCashier) {
    // From here on Handle only collects messages. This one is held first, so it is also replayed
    // first.
    consent_ = Consent::Asking;
    held_messages_.push_back(text);
    LogLine(origin_ + ": asking the cashier");
    // The answer is posted to the strand rather than handled in the callback, so Answered cannot
    // run in the middle of this Handle, whichever thread the callback comes on.
    context_.consent.Ask(origin_, [self = shared_from_this()](bool allowed) {
      boost::asio::post(self->strand_, [self, allowed] { self->Answered(allowed); });
    });
    return;
  }
  if (!refusal.empty()) {
    LogLine((origin_.empty() ? handshake_.remote : origin_) + ": " + request->call +
            " refused: " + refusal);
    peer_->Send(ErrorReply(request->uid, refusal));
    return;
  }
  // Print sends its own reply when the hub reports back; replying here as well would answer the
  // same uid twice. CallError needs its own handler because it does not derive from
  // std::exception.
  try {
    bool replied_later = false;
    Json result = Call(*request, replied_later);
    if (!replied_later) peer_->Send(ResultReply(request->uid, result));
  } catch (const CallError& failure) {
    peer_->Send(ErrorReply(request->uid, failure.text));
  } catch (const std::exception& e) {
    // Nothing a page sends may end the service: whatever went wrong is this call's error.
    LogLine(handshake_.remote + ": " + request->call + " failed: " + e.what());
    peer_->Send(ErrorReply(request->uid, std::string("The call failed: ") + e.what()));
  }
}

// Returns the result for the reply, where null is a valid one, and throws CallError for a failure
// the page should read.
Json PageSession::Call(const Request& request, bool& replied_later) {
  const std::string& call = request.call;
  const Json& params = request.params;
  if (call == "getVersion") {
    // value() throws on anything but an object, so parameters that are null or a list are tested
    // for first.
    if (params.is_object() && params.value("details", false)) {
      return {{"version", kProtocolVersion},
              {"title", "tillkit-printd"},
              {"vendor", "tillkit"},
              {"url", ""},
              {"email", ""}};
    }
    return kProtocolVersion;
  }
  if (call == "printers.getDefault") {
    for (const PrinterEntry& printer : ListPrinters()) {
      if (printer.is_default) return printer.name;
    }
    return nullptr;
  }
  if (call == "printers.find") {
    const std::vector<PrinterEntry> printers = ListPrinters();
    const std::string query = TextField(params, "query");
    // Without a query the answer is a list of names; with one it is a single name, or an error
    // when nothing matches.
    if (query.empty()) {
      Json names = Json::array();
      for (const PrinterEntry& printer : printers) names.push_back(printer.name);
      return names;
    }
    const std::optional<PrinterEntry> match = MatchPrinter(printers, query);
    if (!match) throw CallError{kNotFound};
    return match->name;
  }
  if (call == "printers.detail" || call == "printers.details") {
    Json details = Json::array();
    for (const PrinterEntry& printer : ListPrinters()) details.push_back(DetailOf(printer));
    return details;
  }
  if (call == "printers.startListening") {
    StartListening(params);
    return nullptr;
  }
  if (call == "printers.stopListening") {
    StopListening();
    return nullptr;
  }
  if (call == "printers.getStatus") {
    std::vector<PrinterEntry> listened;
    {
      // The list is copied so that the mutex is free during ReportStatus. ListensTo takes the same
      // mutex, and a report delivered on this thread would otherwise lock it twice.
      std::lock_guard lock(listening_mutex_);
      listened = listened_;
    }
    for (const PrinterEntry& printer : listened) context_.hub.ReportStatus(printer);
    return nullptr;
  }
  if (call == "print") {
    Print(request);
    replied_later = true;
    return nullptr;
  }
  if (call == "networking.device") return MainInterface();
  // A list with just the main interface, not one entry per interface of the machine.
  if (call == "networking.devices") return Json::array({MainInterface()});
  if (call == "networking.hostname") return HostName();
  if (call == "websocket.getNetworkInfo") {
    const Json device = MainInterface();
    return {{"ipAddress", device["ip"]}, {"macAddress", device["mac"]}};
  }
  throw CallError{"Invalid function call: " + call};
}

// A missing or null printerNames means every printer, and so does a list with a null in it:
// ["Kitchen", null] listens to all. A single name is treated as a list of one. Names are resolved
// before anything is changed, so one unknown name fails the call and leaves the earlier listening
// as it was.
void PageSession::StartListening(const Json& params) {
  std::vector<PrinterEntry> wanted;
  const Json names = params.is_object() && params.contains("printerNames") ? params["printerNames"]
                                                                           : Json(nullptr);
  const bool all = names.is_null() ||
                   (names.is_array() && std::any_of(names.begin(), names.end(),
                                                    [](const Json& n) { return n.is_null(); }));
  if (all) {
    wanted = ListPrinters();
  } else {
    const Json list = names.is_array() ? names : Json::array({names});
    for (const Json& name : list) {
      if (!name.is_string()) throw CallError{"printerNames must be printer names"};
      std::optional<PrinterEntry> printer = FindPrinter(name.get<std::string>());
      if (!printer) throw CallError{kNotFound};
      wanted.push_back(std::move(*printer));
    }
  }
  std::vector<PrinterEntry> added;
  {
    std::lock_guard lock(listening_mutex_);
    for (PrinterEntry& printer : wanted) {
      // A printer already listened to, or named twice, is skipped. The hub thus gets one
      // AddListener per printer, matching the one RemoveListener in StopListening.
      if (listening_.insert(printer.Key()).second) {
        listened_.push_back(printer);
        added.push_back(std::move(printer));
      }
    }
  }
  // Before the first reports below: Deliver reaches only sessions on this list.
  context_.listeners.Add(shared_from_this());
  // The first look at each printer is reported whatever it says.
  for (const PrinterEntry& printer : added) {
    context_.hub.AddListener(printer);
    context_.hub.ReportStatus(printer);
  }
}

// The list is emptied under the lock and worked off after it, so a second call, such as the one
// from OnClose after the page's own stopListening, removes nothing twice.
void PageSession::StopListening() {
  std::vector<PrinterEntry> listened;
  {
    std::lock_guard lock(listening_mutex_);
    listened.swap(listened_);
    listening_.clear();
  }
  for (const PrinterEntry& printer : listened) context_.hub.RemoveListener(printer);
}

// Checks the parameters, turns the data into printer bytes and hands the job to the hub. Whatever
// is wrong before Submit is thrown as CallError and answered by Handle; from Submit on, the
// callback answers.
void PageSession::Print(const Request& request) {
  const Json& params = request.params;
  if (!params.is_object()) throw CallError{"print: no parameters"};
  // The printer may be given as plain text or as an object with a name.
  const Json printer_param = params.contains("printer") ? params["printer"] : Json(nullptr);
  std::string name;
  if (printer_param.is_string())
    name = printer_param.get<std::string>();
  else if (printer_param.is_object()) {
    if (printer_param.contains("file") || printer_param.contains("host")) {
      throw CallError{
          "This print service prints only to the machine's receipt printers (by name), never to a file "
          "or another host"};
    }
    name = TextField(printer_param, "name");
  }
  if (name.empty()) throw CallError{"print: no printer named"};
  const Json options = params.contains("options") && params["options"].is_object()
                           ? params["options"]
                           : Json::object();
  std::optional<PrinterEntry> printer = FindPrinter(name);
  if (!printer) throw CallError{kNotFound};
  SpooledJob job;
  std::string error;
  const PictureRender render = [this](const Json& item, const Json& call_options, int paper_dots,
                                      std::string& out, std::string& why) {
    return context_.pictures.Render(item, call_options, paper_dots, out, why);
  };
  // The bytes are made for this printer's paper width, so the printer has to be found first. A
  // missing data member counts as an empty list.
  if (!PrintDataBytes(params.contains("data") ? params["data"] : Json::array(), options,
                      printer->paper_dots, render, job.bytes, error)) {
    throw CallError{error};
  }
  if (options.contains("copies")) {
    // The range is tested on the wide type before narrowing to int: 4294967297 cut to 32 bits
    // would pass as 1. A fraction, or even 2.0, is refused because it is not stored as an integer.
    const Json& copies = options["copies"];
    if (!copies.is_number_integer() || copies.get<long long>() < 1 ||
        copies.get<long long>() > kMaxCopies) {
      throw CallError{"options.copies must be a whole number from 1 to " +
                      std::to_string(kMaxCopies)};
    }
    job.copies = copies.get<int>();
  }
  job.job_name = TextField(options, "jobName");
  job.printer = printer->Key();
  job.printer_name = printer->name;
  job.sender = origin_.empty() ? handshake_.remote : origin_;
  const std::string uid = request.uid;
  // The callback holds the peer and the uid, not the session, so it can answer without keeping the
  // session alive. An empty refusal means success and is sent as a null result.
  context_.hub.Submit(*printer, std::move(job), [peer = peer_, uid](const std::string& refusal) {
    peer->Send(refusal.empty() ? ResultReply(uid, nullptr) : ErrorReply(uid, refusal));
  });
}

// Holds weak pointers, so being listed does not keep a closed page's session alive. A session is
// listed once however often it starts listening; a second entry would send it each status twice.
void StatusListeners::Add(const std::shared_ptr<PageSession>& session) {
  std::lock_guard lock(mutex_);
  for (const auto& weak : sessions_) {
    if (weak.lock() == session) return;
  }
  sessions_.push_back(session);
}

// Also sweeps out entries whose session is already gone.
void StatusListeners::Remove(const PageSession* session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [&](const std::weak_ptr<PageSession>& weak) {
                                   const auto s = weak.lock();
                                   return !s || s.get() == session;
                                 }),
                  sessions_.end());
}

void StatusListeners::Deliver(const PrinterEntry& printer,
                              const std::vector<PrinterStatus>& statuses) {
  // Shared pointers are gathered under the lock and used after it is released. They keep the
  // sessions alive while sending, and a slow peer does not hold up Add or Remove.
  std::vector<std::shared_ptr<PageSession>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : sessions_) {
      if (auto session = weak.lock()) sessions.push_back(std::move(session));
    }
  }
  for (const auto& session : sessions) {
    // The list says only that a session listens to something; which printers it wants is asked of
    // the session itself, by key.
    if (!session->ListensTo(printer.Key())) continue;
    for (const PrinterStatus& status : statuses) session->SendStatus(printer, status);
  }
}

}  // namespace printd
