// SPDX-License-Identifier: Apache-2.0
// A page's message as the client sends it: a JSON object, either the connect message that carries the
// page's certificate ({certificate, uid, timestamp}) or a call ({call, params, uid, timestamp,
// signature, signAlgorithm, position}); the text "ping" keeps a connection alive and is ignored.
// Replies are {uid, result} or {uid, error}; events {type, event}.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace printd {

using Json = nlohmann::ordered_json;

// (clang-tidy's exception-escape finds a throw in the implicit constructor: the Json members start
// as null, which allocates and throws nothing; the check follows the library's constructor into its
// branches for the other kinds of value.)
struct Request {  // NOLINT(bugprone-exception-escape): a null Json throws nothing, see above
  enum class Kind { Ping, Certificate, Call };
  Kind kind = Kind::Call;
  std::string uid;  // "" when the message has none
  std::string call;
  Json params;              // null when absent
  Json message;             // the whole object, as sent (the signature covers parts of it)
  std::string certificate;  // Kind::Certificate: the PEM text, "" when the page has none
};

// The deepest nesting a message may have: far beyond any real call, and keeps the parser and
// everything that walks the value off the stack's limits.
inline constexpr int kMaxNesting = 64;

// Parses one message; nullopt with `error` (the sentence for the page) and `uid` (when one could be
// read) when it is not a request.
std::optional<Request> ParseRequest(const std::string& text, std::string& error, std::string& uid);

std::string ResultReply(const std::string& uid, const Json& result);
std::string ErrorReply(const std::string& uid, const std::string& error);
// A printer event: the client takes `event` as a JSON text of the status object.
std::string PrinterEventMessage(const Json& status);

}  // namespace printd
