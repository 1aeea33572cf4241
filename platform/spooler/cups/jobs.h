// SPDX-License-Identifier: Apache-2.0
// Jobs on a CUPS queue: a document of the GDI layer sent as a raster job (raster_document.h), and the
// state of a queue's newest job.
#pragma once

#include <string>

#include "platform/spooler/cups/client.h"
#include "platform/spooler/cups/queues.h"
#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler::cups {

// Why a queue cannot take a job now (stopped, or not accepting jobs) and what starts it again; empty
// when it can.
std::string Unready(const Queue& queue);

// Makes a job on the queue (titled in UTF-8) and sends it bytes of the MIME type `format` ("application/
// vnd.cups-raw" goes to the printer as it is); its number in `job`.
DWORD SubmitBytes(Connection& connection, const std::string& queue, const std::string& title,
                  const char* format, int copies, const std::string& bytes, DWORD& job);

// Makes a job on the queue and sends it the document; its number in `job`.
DWORD SubmitDocument(Connection& connection, const std::string& queue,
                     const PrintedDocument& document, DWORD& job);

struct JobState {
  int id = 0;           // 0: the queue has no job
  int state = 0;        // ipp_jstate_t
  std::string message;  // job-printer-state-message
};

// The newest job of a queue.
DWORD NewestJobState(Connection& connection, const std::string& queue, JobState& newest);

}  // namespace tillkit::spooler::cups
