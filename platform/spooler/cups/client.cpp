// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/client.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/ansi_text.h"
#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler::cups {
namespace {

// Talks to the CUPS scheduler over IPP and turns its failures into Windows error codes with a
// noted text. A request is built by NewRequest or NewQueueRequest and handed to Connection::Send,
// which owns it from then on; a bad status goes through FailureOf to Note. The server is set again
// from the environment before each connection and each use of its name, as libcups keeps that
// state per thread.
constexpr int kConnectMs = 3000;

// The kit never asks for a password: a request that needs one fails as not authorised.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// libcups keeps the server per thread from the first use; the kit reads CUPS_SERVER afresh each time,
// so that a process (a test) may point it elsewhere.
void UseServerOfEnvironment() {
  cupsSetServer(nullptr);
  cupsSetPasswordCB2(NoPassword, nullptr);
}

http_t* Connect(int timeout_ms) {
  UseServerOfEnvironment();
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout_ms,
                      nullptr);
}

}  // namespace

// A server that starts with a slash is a local socket path and has no port; others read like
// "localhost:631".
std::string ServerName() {
  UseServerOfEnvironment();
  const std::string server = cupsServer();
  if (!server.empty() && server[0] == '/') return server;
  return server + ":" + std::to_string(ippPort());
}

// The first answer for each server is kept for the life of the process, a failed one too. The lock
// is held during the request, so threads that ask together wait for one result.
bool SchedulerAnswers() {
  static std::mutex mutex;
  static std::map<std::string, bool> answers;
  const std::string server = ServerName();
  std::lock_guard lock(mutex);
  if (const auto it = answers.find(server); it != answers.end()) return it->second;
  bool answered = false;
  if (http_t* http = Connect(kConnectMs)) {
    // Any IPP answer counts, even "no default printer".
    ipp_t* answer = cupsDoRequest(http, NewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    answered = answer != nullptr;
    ippDelete(answer);
    httpClose(http);
  }
  answers[server] = answered;
  return answered;
}

// A failed connect does not throw: the code stays in error_, and each later Send returns it.
Connection::Connection() {
  http_ = Connect(kConnectMs);
  if (!http_) {
    error_ = Note(RPC_S_SERVER_UNAVAILABLE, "No CUPS scheduler answers at " + ServerName() + ".");
  }
}

Connection::~Connection() {
  if (http_) httpClose(http_);
}

DWORD Connection::Send(ipp_t* request, const char* resource, const std::string& doing, Ipp* answer,
                       const char* file) {
  if (!http_) {
    // cupsDoRequest frees the request it is given, so this path without a connection must free it
    // itself.
    ippDelete(request);
    return error_;
  }
  Ipp response(file ? cupsDoFileRequest(http_, request, resource, file)
                    : cupsDoRequest(http_, request, resource));
  ipp_status_t status = cupsLastError();
  // No answer at all: the scheduler went away.
  if (!response && status <= IPP_STATUS_OK_EVENTS_COMPLETE)
    status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  // Statuses up to this one are successes, including those where attributes were ignored.
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return FailureOf(status, cupsLastErrorString() ? cupsLastErrorString() : "", doing);
  }
  if (answer) *answer = std::move(response);
  return ERROR_SUCCESS;
}

ipp_t* NewRequest(ipp_op_t op) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// The target printer-uri must come right after the charset and language that ippNewRequest adds,
// hence before the user name. The queue name is percent-encoded: "KT 21" becomes
// /printers/KT%2021. Port 0 leaves the port out.
ipp_t* NewQueueRequest(ipp_op_t op, const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

DWORD Note(DWORD code, const std::string& utf8) { return NoteFailure(code, Utf8ToAnsiLossy(utf8)); }

DWORD FailureOf(ipp_status_t status, const std::string& message, const std::string& doing) {
  // An empty message falls back on the standard text of the status.
  const std::string said = message.empty() ? ippErrorString(status) : message;
  switch (status) {
    // NoPassword makes a password demand end as a cancelled authentication, so that status belongs
    // here.
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return Note(
          ERROR_ACCESS_DENIED,
          "CUPS at " + ServerName() + " does not let user " + cupsUser() +
              " administer printers (" + doing + ": " + said + ")." +
              (::geteuid() == 0
                   ? " Its settings (cupsd.conf) forbid it even to root."
                   : " Run as root, or as a member of a group CUPS lets administer printers "
                     "(lpadmin)."));
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return Note(RPC_S_SERVER_UNAVAILABLE, "No CUPS scheduler answers at " + ServerName() + " (" +
                                                doing + ": " + said + ").");
    case IPP_STATUS_ERROR_NOT_FOUND:
      return Note(ERROR_INVALID_PRINTER_NAME, "CUPS: " + doing + ": " + said + ".");
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return Note(ERROR_NOT_READY, "CUPS: " + doing + ": " + said + ".");
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
      return Note(ERROR_INVALID_DATATYPE, "CUPS: " + doing + ": " + said + ".");
    default: return Note(ERROR_NOT_SUPPORTED, "CUPS: " + doing + ": " + said + ".");
  }
}

}  // namespace tillkit::spooler::cups
