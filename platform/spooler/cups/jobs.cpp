// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/jobs.h"

#include <algorithm>
#include <cstring>

#include "platform/ansi_text.h"
#include "platform/spooler/cups/raster_document.h"

namespace tillkit::spooler::cups {

// Turns a queue's state into a message for the user, sends bytes or a drawn document as a job, and
// looks up the newest job. SubmitDocument renders to raster and passes it to SubmitBytes, which
// makes the job, opens its one document, streams the data and finishes it, in that order on one
// connection. Failures come back as Windows error codes, with FailureOf given the CUPS status and
// text. Unready tests for a stopped queue before a refusing one, so a queue that is both gets the
// cupsenable advice.
std::string Unready(const Queue& queue) {
  const std::string reason = queue.state_message.empty() ? "" : " (" + queue.state_message + ")";
  if (queue.state == IPP_PSTATE_STOPPED) {
    return "The CUPS queue " + queue.name + " is stopped" + reason +
           "; once the printer is ready, cupsenable " + queue.name + " starts it again.";
  }
  if (!queue.accepting) {
    return "The CUPS queue " + queue.name + " does not accept jobs" + reason + "; cupsaccept " +
           queue.name + " opens it again.";
  }
  return {};
}

DWORD SubmitBytes(Connection& connection, const std::string& queue, const std::string& title,
                  const char* format, int copies, const std::string& bytes, DWORD& job) {
  cups_option_t* options = nullptr;
  int count = 0;
  // One copy is the default, so the option list stays empty and options null for copies of 1 or
  // less.
  if (copies > 1) count = cupsAddOption("copies", std::to_string(copies).c_str(), count, &options);
  const int id = cupsCreateJob(connection.http(), queue.c_str(), title.c_str(), count, options);
  cupsFreeOptions(count, options);
  // cupsCreateJob gives 0 on failure; job numbers start at 1.
  if (id <= 0) {
    return FailureOf(cupsLastError(), cupsLastErrorString() ? cupsLastErrorString() : "",
                     "making a job on " + queue);
  }
  const std::string doing = "sending job " + std::to_string(id) + " to " + queue;
  // The final 1 marks this as the last document of the job, so the scheduler need not wait for
  // more.
  if (cupsStartDocument(connection.http(), queue.c_str(), id, title.c_str(), format, 1) !=
      HTTP_STATUS_CONTINUE) {
    return FailureOf(cupsLastError(), cupsLastErrorString() ? cupsLastErrorString() : "", doing);
  }
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
    // The last piece is the remainder: 150000 bytes go as 65536, 65536 and 18928. Empty input
    // skips the loop and sends an empty document.
    const std::size_t n = std::min(kPiece, bytes.size() - done);
    if (cupsWriteRequestData(connection.http(), bytes.data() + done, n) != HTTP_STATUS_CONTINUE)
      break;
  }
  // Also runs after a write that broke off the loop, because the scheduler's answer is what tells
  // why it stopped taking data.
  const ipp_status_t status = cupsFinishDocument(connection.http(), queue.c_str());
  // The successful IPP codes end with this one, so an answer that merely ignored or substituted
  // attributes still passes.
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return FailureOf(status, cupsLastErrorString() ? cupsLastErrorString() : "", doing);
  }
  job = static_cast<DWORD>(id);
  return ERROR_SUCCESS;
}

DWORD SubmitDocument(Connection& connection, const std::string& queue,
                     const PrintedDocument& document, DWORD& job) {
  return SubmitBytes(connection, queue, AnsiToUtf8(document.name), kRasterFormat, 1,
                     RasterOf(document), job);
}

DWORD NewestJobState(Connection& connection, const std::string& queue, JobState& newest) {
  static const char* const kAttributes[] = {"job-id", "job-state", "job-printer-state-message"};
  ipp_t* request = NewQueueRequest(IPP_OP_GET_JOBS, queue);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  Ipp answer;
  if (DWORD error = connection.Send(request, "/", "listing the jobs of " + queue, &answer);
      error != ERROR_SUCCESS) {
    return error;
  }
  newest = {};
  JobState job;
  // Closes the job gathered so far. The highest number wins whatever the order of the answer: 7,
  // 9, 8 leaves 9. A group without a job-id keeps id 0 and never replaces anything.
  auto take = [&] {
    if (job.id > newest.id) newest = job;
    job = {};
  };
  for (ipp_attribute_t* attr = ippFirstAttribute(answer.get()); attr;
       attr = ippNextAttribute(answer.get())) {
    // An attribute without a name is the separator between two groups, here between two jobs.
    const char* name = ippGetName(attr);
    if (!name) {
      take();
      continue;
    }
    if (!std::strcmp(name, "job-id")) job.id = ippGetInteger(attr, 0);
    if (!std::strcmp(name, "job-state")) job.state = ippGetInteger(attr, 0);
    if (!std::strcmp(name, "job-printer-state-message"))
      job.message = ippGetString(attr, 0, nullptr);
  }
  // No separator follows the last job, so it is taken here.
  take();
  return ERROR_SUCCESS;
}

}  // namespace tillkit::spooler::cups
