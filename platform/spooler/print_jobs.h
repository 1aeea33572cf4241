// SPDX-License-Identifier: Apache-2.0
// The jobs of the embedded spooler: documents the GDI layer drew, kept under the prefix and sent to
// the printer's port.
//
//   $TILLKIT_PREFIX/spool/jobs/<job>.job        what the job is: document, printer, port, pages, status
//   $TILLKIT_PREFIX/spool/jobs/<job>-<page>.png  each page as the printer prints it (one bit a dot)
//
// A job is numbered when it is kept (1, 2, ... over the life of the prefix). Then, on a thread of its
// own (so that the program goes on while the printer prints), it is sent to the device its port
// names, when one is there: a USB00n port reaches the attached USB printer that holds number n
// (platform/devices/usb_port_numbers.h), an LPTn: port what dosdevices names for it. The pages go as
// ESC/POS raster (platform/print/escpos_raster.h) with the printer's cut. The status line of the job
// file says how it ended: "printed", "not sent: ..." (no device on the port) or "failed: ..." (the
// device refused or went away). Jobs stay where they are; nothing retries them.
#pragma once

#include <string>

#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler {

// Keeps the document as a job for the port, starts sending it, and gives its number.
DWORD KeepAndSendJob(PrintedDocument document, const std::string& port, DWORD& job);

// The folder of the jobs: $TILLKIT_PREFIX/spool/jobs.
std::string JobsDir();

// The status line of a job's file ("printed", "not sent: ...", "failed: ...", "sending"), or empty
// when there is no such job.
std::string JobStatus(DWORD job);

// The number of the newest job of a printer (without regard to case), 0 when it has none.
DWORD NewestJobOf(const std::string& printer);

// The file of a job's page (0 the first).
std::string JobPageFile(DWORD job, std::size_t page);

}  // namespace tillkit::spooler
