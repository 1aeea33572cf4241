// SPDX-License-Identifier: Apache-2.0
#include "printd/cups_device.h"

#include <algorithm>

#include "platform/ansi_text.h"
#include "platform/spooler/cups/client.h"
#include "platform/spooler/cups/jobs.h"
#include "platform/spooler/cups/queues.h"
#include "platform/spooler/spooler_backend.h"

namespace printd {
namespace {

namespace cups = tillkit::spooler::cups;
using Kind = PrinterDevice::Outcome::Kind;

// A reason without its severity suffix ("media-empty-error" -> "media-empty").
std::string Keyword(const std::string& reason) {
  // At most one suffix comes off, since the first match returns. A reason with no known suffix
  // goes through whole.
  for (const char* suffix : {"-error", "-warning", "-report"}) {
    const std::string s = suffix;
    // The strict size comparison keeps a reason that is nothing but a suffix, such as "-error",
    // from becoming an empty keyword; it also keeps the subtraction in compare from wrapping below
    // zero.
    if (reason.size() > s.size() && reason.compare(reason.size() - s.size(), s.size(), s) == 0) {
      return reason.substr(0, reason.size() - s.size());
    }
  }
  return reason;
}

// The sentence noted with a failure, in UTF-8.
std::string Note(DWORD error) {
  return tillkit::AnsiToUtf8(tillkit::spooler::TakeFailureNote(error));
}

}  // namespace

// Each reason is stripped by Keyword and looked up in the table by exact match; unknown reasons
// add nothing. Results follow the order of the reasons, not of the table, and the two fallbacks at
// the end keep the list from being empty.
std::vector<PrinterStatus> StatusOfReasons(const std::vector<std::string>& reasons, int state,
                                           const std::string& state_message) {
  struct Mapping {
    const char* keyword;
    PrinterStatus status;
  };
  static const Mapping kMappings[] = {
      {"media-empty", {"PAPER_OUT", "ERROR", 0, "paper out"}},
      {"media-needed", {"PAPER_OUT", "ERROR", 0, "paper out"}},
      {"media-low", {"PAPER_NEAR_END", "WARN", 0, "paper near end"}},
      {"media-jam", {"PAPER_JAM", "ERROR", 0, "paper jam"}},
      {"door-open", {"DOOR_OPEN", "ERROR", 0, "cover open"}},
      {"cover-open", {"DOOR_OPEN", "ERROR", 0, "cover open"}},
      {"offline", {"OFFLINE", "ERROR", 0, "off line"}},
      {"shutdown", {"OFFLINE", "ERROR", 0, "off"}},
      {"paused", {"PAUSED", "WARN", 0, "the queue is stopped"}},
  };
  std::vector<PrinterStatus> statuses;
  for (const std::string& reason : reasons) {
    const std::string keyword = Keyword(reason);
    for (const Mapping& mapping : kMappings) {
      if (keyword != mapping.keyword) continue;
      PrinterStatus status = mapping.status;
      // The 0 in the table is only a placeholder for the queue's state. With state 5 and message
      // "Tray 1", "media-jam-error" becomes PAPER_JAM, ERROR, 5, "paper jam: Tray 1".
      status.code = state;
      if (!state_message.empty()) status.message += ": " + state_message;
      // Different keywords can give the same status: "media-empty" and "media-needed" reported
      // together yield one PAPER_OUT entry.
      if (std::find(statuses.begin(), statuses.end(), status) == statuses.end())
        statuses.push_back(status);
    }
  }
  // Reached only when no reason was recognised, so a stopped queue with a paper jam reports the
  // jam alone. Here the queue's message replaces the default text instead of being appended.
  if (statuses.empty() && state == IPP_PSTATE_STOPPED) {
    statuses.push_back(
        {"PAUSED", "WARN", state, state_message.empty() ? "the queue is stopped" : state_message});
  }
  if (statuses.empty()) statuses.push_back({"OK", "INFO", state, "ready"});
  return statuses;
}

PrinterDevice::Outcome CupsDevice::Print(const SpooledJob& job) {
  cups::Connection connection;
  if (connection.error() != 0) {
    return {Kind::Held, Note(connection.error())};
  }
  DWORD number = 0;
  const std::string title =
      job.job_name.empty() ? "tillkit-printd job " + std::to_string(job.number) : job.job_name;
  const DWORD error = cups::SubmitBytes(connection, queue_, title, "application/vnd.cups-raw",
                                        job.copies, job.bytes, number);
  // Success means that CUPS accepted the job, not that it has been printed.
  if (error == 0) return {};
  const std::string why = Note(error);
  // The scheduler gone or a queue not taking jobs for now: the job waits; anything else is final.
  const bool passing = error == RPC_S_SERVER_UNAVAILABLE || error == ERROR_NOT_READY;
  return {passing ? Kind::Held : Kind::Refused, why.empty() ? "CUPS refused the job" : why};
}

// Connects anew on each call. A failed connection or queue lookup gives a single NOT_AVAILABLE
// entry with code 0, as there is no queue state to report.
std::vector<PrinterStatus> CupsDevice::Status() {
  cups::Connection connection;
  if (connection.error() != 0) {
    return {{"NOT_AVAILABLE", "ERROR", 0, Note(connection.error())}};
  }
  cups::Queue queue;
  const DWORD error = cups::QueueOfPrinter(connection, queue_, queue);
  if (error != 0) return {{"NOT_AVAILABLE", "ERROR", 0, Note(error)}};
  return StatusOfReasons(queue.reasons, queue.state, queue.state_message);
}

}  // namespace printd
