// SPDX-License-Identifier: Apache-2.0
#include "printd/request.h"

#include <algorithm>

namespace printd {
namespace {

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it (brackets
// inside strings do not count), so that a hostile message is refused before the parser sees it.
int Nesting(const std::string& text) {
  // `depth` follows the open brackets and `deepest` keeps the peak: "[{},[]]" gives 2. Whether
  // brackets pair up correctly is left to the parser.
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and a bracket behind it still counts as text.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{')
      deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}')
      --depth;
  }
  return deepest;
}

// An integer uid becomes its decimal text, so 7 is answered as "7". A uid of another type gives
// "", which ParseRequest treats like a missing one.
std::string UidOf(const Json& message) {
  const auto it = message.find("uid");
  if (it == message.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

}  // namespace

std::optional<Request> ParseRequest(const std::string& text, std::string& error, std::string& uid) {
  // Callers may reuse the variable, so a message that fails before its uid is read must not be
  // answered under the previous one.
  uid.clear();
  Request request;
  // The bare word is not JSON, so it has to be recognised before parsing.
  if (text == "ping") {
    request.kind = Request::Kind::Ping;
    return request;
  }
  if (Nesting(text) > kMaxNesting) {
    error = "Invalid message: nested deeper than " + std::to_string(kMaxNesting) + " levels";
    return std::nullopt;
  }
  // The last argument turns exceptions off: malformed text comes back as a discarded value.
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    error = "Invalid message: not JSON";
    return std::nullopt;
  }
  if (!message.is_object()) {
    error = "Invalid message: not a JSON object";
    return std::nullopt;
  }
  // The uid goes out before the remaining checks, so that their errors can be matched to the
  // page's message.
  uid = request.uid = UidOf(message);
  if (request.uid.empty()) {
    error = "Invalid message: no uid";
    return std::nullopt;
  }
  const auto call = message.find("call");
  // A null call counts as absent. A message with both a call and a certificate is handled as a
  // call.
  if (call == message.end() || call->is_null()) {
    if (!message.contains("certificate")) {
      error = "Invalid message: no call";
      return std::nullopt;
    }
    request.kind = Request::Kind::Certificate;
    // This refers into `message`, so the text must be copied out before the object is moved into
    // the request below.
    const Json& certificate = message["certificate"];
    if (certificate.is_string())
      request.certificate = certificate.get<std::string>();
    else if (!certificate.is_null()) {
      error = "Invalid message: the certificate is not text";
      return std::nullopt;
    }
    request.message = std::move(message);
    return request;
  }
  if (!call->is_string()) {
    error = "Invalid message: the call is not text";
    return std::nullopt;
  }
  request.kind = Request::Kind::Call;
  request.call = call->get<std::string>();
  // Params are copied, not moved, because `message` must stay whole. Their type is not checked
  // here.
  if (const auto params = message.find("params"); params != message.end()) request.params = *params;
  request.message = std::move(message);
  return request;
}

std::string ResultReply(const std::string& uid, const Json& result) {
  Json reply;
  reply["uid"] = uid;
  reply["result"] = result;
  // The reply is one line, and bytes that are not UTF-8 are replaced instead of making dump throw.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ErrorReply(const std::string& uid, const std::string& error) {
  Json reply;
  if (!uid.empty()) reply["uid"] = uid;
  reply["error"] = error;
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string PrinterEventMessage(const Json& status) {
  Json event;
  event["type"] = "PRINTER";
  // The status is serialised on its own and then embedded as a string, so its quotes are escaped
  // by the outer dump: {"a":1} travels as "{\"a\":1}".
  event["event"] = status.dump(-1, ' ', false, Json::error_handler_t::replace);
  return event.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace printd
