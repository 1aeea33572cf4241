// SPDX-License-Identifier: Apache-2.0
// The kit's link to a CUPS scheduler: IPP requests to the server libcups names (CUPS_SERVER, then
// client.conf, then the local socket or localhost), as the user running the kit, never asking for a
// password (a program of the kit has no one to ask). CUPS's answers become Windows error codes, each
// with a sentence noted for the caller (NoteFailure) that says what CUPS said:
//
//   no scheduler answers                          RPC_S_SERVER_UNAVAILABLE, as Windows without its spooler
//   forbidden, not authorised, no credentials     ERROR_ACCESS_DENIED
//   no such queue                                 ERROR_INVALID_PRINTER_NAME
//   queue not accepting jobs                      ERROR_NOT_READY
//   document format not taken                     ERROR_INVALID_DATATYPE
//   anything else refused                         ERROR_NOT_SUPPORTED
#pragma once

#include <cups/cups.h>

#include <memory>
#include <string>

#include "platform/win_types.h"

namespace tillkit::spooler::cups {

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// The scheduler the kit talks to now: "/run/cups/cups.sock", "localhost:631", "print.example:631".
std::string ServerName();

// True when a CUPS scheduler answers at ServerName() (within a few seconds). Remembered for the
// process per server name.
bool SchedulerAnswers();

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // ERROR_SUCCESS when connected; otherwise the code (noted) that every request also returns.
  DWORD error() const { return error_; }
  http_t* http() const { return http_; }

  // Sends a request (consumed) to resource ("/", "/admin/"), with the content of `file` when one is
  // named. `doing` says what was asked, for the note on failure ("adding queue KT-21").
  DWORD Send(ipp_t* request, const char* resource, const std::string& doing, Ipp* answer = nullptr,
             const char* file = nullptr);

 private:
  http_t* http_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

// A new request of operation op with the requesting user.
ipp_t* NewRequest(ipp_op_t op);
// The same with printer-uri naming a queue (ipp://localhost/printers/QUEUE).
ipp_t* NewQueueRequest(ipp_op_t op, const std::string& queue);

// Notes a failure with a sentence in UTF-8 (what CUPS says is UTF-8; notes are ANSI text).
DWORD Note(DWORD code, const std::string& utf8);
// The code for a CUPS status, with the note saying what CUPS answered to `doing`.
DWORD FailureOf(ipp_status_t status, const std::string& message, const std::string& doing);

}  // namespace tillkit::spooler::cups
