// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/print_jobs.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/device_io.h"
#include "platform/devices/device_node.h"
#include "platform/durable_file.h"
#include "platform/error_text.h"
#include "platform/print/escpos_raster.h"
#include "platform/print/png_page.h"
#include "platform/spooler/embedded_spooler.h"
#include "platform/spooler/port_devices.h"
#include "platform/threads.h"

namespace tillkit::spooler {
namespace {

// Keeps a drawn document as numbered files and sends it to its port from a separate thread.
// PrintDocument looks up the printer and calls KeepAndSendJob, which claims a number, writes the
// page images, then the job file with status "sending", and starts SendJob. That thread rewrites
// the job file with the outcome. NewestJobOf and JobStatus learn about jobs by reading these files
// back.
std::string JobFile(DWORD job) { return JobsDir() + "/" + std::to_string(job) + ".job"; }

// A job as its file describes it.
struct JobRecord {
  DWORD number = 0;
  std::string document, printer, port;
  std::size_t pages = 0;
  std::string status;
};

// Writes the job's file whole and durably, so that readers never see half of it.
bool WriteJobFile(const JobRecord& job) {
  std::ostringstream text;
  // NewestJobOf and JobStatus match the labels "Printer: " and "Status: " exactly, trailing space
  // included, so writer and readers must change together.
  text << "Document: " << job.document << "\nPrinter: " << job.printer << "\nPort: " << job.port
       << "\nPages: " << job.pages << "\nStatus: " << job.status << "\n";
  std::string error;
  return WriteFileDurably(JobFile(job.number), text.str(), error);
}

// Takes the next free job number: its file is made with O_EXCL, so two processes never share one.
DWORD ClaimJobNumber() {
  DWORD highest = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(JobsDir(), ec)) {
    const std::string name = entry.path().filename().string();
    // strtoul stops at the first non-digit, so 12.job and 12-3.png both count as 12 and the search
    // starts at 13. A name without leading digits counts as 0.
    highest = std::max<DWORD>(highest, static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10)));
  }
  // EEXIST means the number was taken since the scan, so the next one is tried, up to 999 of them.
  // Other errors end the search, with errno left for KeepAndSendJob to translate.
  for (DWORD n = highest + 1; n < highest + 1000; ++n) {
    const int fd = ::open(JobFile(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      // The empty file stays behind as the claim until WriteJobFile fills it.
      return n;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

std::string ErrorText(DWORD error) {
  return SystemMessageText(error, 0x0409).value_or("error " + std::to_string(error) + "\r\n");
}

// A line break inside the error text would split the status, which JobStatus reads as a single
// line.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// What the sending thread works on: the job and its pages.
struct Sending {
  JobRecord job;
  print::PrinterGeometry geometry;
  std::vector<print::PageImage> pages;
};

// Gives the outcome as status text instead of an error code. All pages are encoded into one buffer
// and written in one call, so the byte counts in a failure cover the whole job.
std::string Send(const Sending& sending) {
  std::string reason;
  const auto device = PortDevice(sending.job.port, reason);
  if (!device) return "not sent: " + reason;
  std::unique_ptr<devices::DeviceNode> node;
  if (const DWORD error = devices::DeviceNode::Open(*device, true, node); error != ERROR_SUCCESS) {
    return "failed: " + *device + ": " + WithoutLineEnd(ErrorText(error));
  }
  std::string bytes;
  print::EscPosRasterOptions options;
  options.cut = sending.geometry.cutter ? print::PaperCut::Partial : print::PaperCut::None;
  print::EscPosRasterEncoder encoder(sending.geometry.dots_per_line, bytes, options);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(encoder.row_bytes()));
  for (const print::PageImage& page : sending.pages) {
    for (int y = 0; y < page.height(); ++y) {
      page.PackRow(y, row.data());
      encoder.AddRow(row.data());
    }
    encoder.EndPage();
  }
  std::size_t written = 0;
  if (const DWORD error = node->Write(bytes.data(), bytes.size(), written, kDeviceWriteTimeoutMs);
      error != ERROR_SUCCESS) {
    return "failed: " + *device + ": " + WithoutLineEnd(ErrorText(error)) + " (" +
           std::to_string(written) + " of " + std::to_string(bytes.size()) + " bytes sent)";
  }
  return "printed";
}

void SendJob(void* argument) {
  // Takes over what KeepAndSendJob released, so the job and its pages are freed when the thread
  // function ends.
  std::unique_ptr<Sending> sending(static_cast<Sending*>(argument));
  sending->job.status = Send(*sending);
  WriteJobFile(sending->job);
}

}  // namespace

std::string JobsDir() { return SpoolDir() + "/jobs"; }

DWORD KeepAndSendJob(PrintedDocument document, const std::string& port, DWORD& job) {
  std::error_code ec;
  std::filesystem::create_directories(JobsDir(), ec);
  auto sending = std::make_unique<Sending>();
  sending->job.number = ClaimJobNumber();
  if (sending->job.number == 0) return ErrorFromErrno(errno ? errno : EACCES);
  sending->job.document = document.name;
  sending->job.printer = document.printer;
  sending->job.port = port;
  sending->job.pages = document.pages.size();
  // Pages are written before the job file says "sending", so a job in that state has all its
  // images. If one fails, the job remains with a failed status and the caller's job number is not
  // set.
  for (std::size_t i = 0; i < document.pages.size(); ++i) {
    std::string error;
    if (!print::WritePngPage(document.pages[i], JobPageFile(sending->job.number, i), error)) {
      sending->job.status = "failed: " + error;
      WriteJobFile(sending->job);
      return ERROR_WRITE_FAULT;
    }
  }
  sending->job.status = "sending";
  // This must precede the thread start: written later, "sending" could overwrite the outcome that
  // SendJob records.
  if (!WriteJobFile(sending->job)) return ERROR_WRITE_FAULT;
  job = sending->job.number;
  sending->geometry = document.geometry;
  sending->pages = std::move(document.pages);
  // Ownership stays here until the thread has started, so a failed start can still update the
  // record and free it. After a successful start the thread may already have deleted it, and it
  // must not be touched.
  if (!StartLayerThread(SendJob, sending.get())) {
    sending->job.status = "failed: no thread to send it";
    WriteJobFile(sending->job);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  (void)sending.release();  // SendJob's thread owns the job now
  return ERROR_SUCCESS;
}

DWORD EmbeddedSpooler::PrintDocument(PrintedDocument document, DWORD& job) {
  PrinterRecord printer;
  if (DWORD status = GetPrinter(document.printer, printer); status != ERROR_SUCCESS) return status;
  // The name from the printer record replaces the caller's spelling, so the job file carries the
  // registered one.
  document.printer = printer.name;
  return KeepAndSendJob(std::move(document), printer.port, job);
}

// Pages count from 0 in code but from 1 in file names: job 7, page 0 is 7-1.png.
std::string JobPageFile(DWORD job, std::size_t page) {
  return JobsDir() + "/" + std::to_string(job) + "-" + std::to_string(page + 1) + ".png";
}

DWORD NewestJobOf(const std::string& printer) {
  DWORD newest = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(JobsDir(), ec)) {
    if (entry.path().extension() != ".job") continue;
    const auto job = static_cast<DWORD>(std::strtoul(entry.path().filename().c_str(), nullptr, 10));
    // Directory order is unspecified, so numbers are compared, and a file is opened only if it
    // could beat the newest match so far.
    if (job <= newest) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Printer: ", 0) == 0 && ::strcasecmp(line.c_str() + 9, printer.c_str()) == 0)
        newest = job;
    }
  }
  return newest;
}

// Empty also for a job whose number is claimed but whose file has no content yet.
std::string JobStatus(DWORD job) {
  std::ifstream in(JobFile(job));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Status: ", 0) == 0) return line.substr(8);
  }
  return "";
}

}  // namespace tillkit::spooler
