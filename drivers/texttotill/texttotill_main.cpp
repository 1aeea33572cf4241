// SPDX-License-Identifier: Apache-2.0
// texttotill: the CUPS filter that prints plain text on the kit's receipt printers in their own
// fonts. CUPS runs it as
//
//   texttotill job-id user title copies options [file]
//
// with the text on standard input (or in `file`) and the queue's description in the PPD variable;
// it writes ESC/POS to standard output (text_to_escpos.h). With the option TextPrinting=Raster it
// prints the text as a picture instead: it runs CUPS's own filters texttopdf, pdftopdf and
// gstoraster and the kit's rastertotill as one pipeline (from $CUPS_SERVERBIN/filter), with the
// characters a line of the layout the text would have had in the printer's font. On SIGTERM (a
// cancelled job) what arrived is printed up to the end of its line, the paper is fed out or cut,
// and the filter exits 0 (drivers/common/job_cancel.h).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <system_error>

#include "drivers/common/filter_io.h"
#include "drivers/common/filter_settings.h"
#include "drivers/common/filter_start.h"
#include "drivers/common/job_cancel.h"
#include "filter_chain.h"
#include "text_to_escpos.h"

namespace {

using tillfilter::FilterMessage;

constexpr std::size_t kReadBytes = std::size_t{256} * 1024;
constexpr std::size_t kWriteBytes = std::size_t{64} * 1024;
// Without a description, the printable width of an 80 mm printer; and the printers' resolution.
constexpr int kDefaultDotsPerLine = 576;
constexpr double kDotsPerInch = 203.0;
// Line pitch of the printer's fonts in dots: font A 30, font B 22.
constexpr double kFontALineDots = 30.0, kFontBLineDots = 22.0;

// Prints one copy of the text read from `fd`; 0, or 1 after a message.
int PrintCopy(int fd, const tillfilter::FilterSettings& settings, int& page_number) {
  std::string out;
  texttotill::TextToEscPos converter(settings, out,
                                     [&](int) { tillfilter::ReportPage(++page_number); });
  std::vector<char> buffer(kReadBytes);
  for (;;) {
    const ssize_t n = tillfilter::ReadJobInput(fd, buffer.data(), buffer.size());
    if (n < 0) {
      FilterMessage("ERROR",
                    std::string("cannot read the job: ") + std::generic_category().message(errno));
      converter.Finish();  // what arrived is printed, and the paper fed out
      tillfilter::WriteAllToStdout(out);
      return 1;
    }
    if (n == 0) break;
    converter.Add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (out.size() >= kWriteBytes && !tillfilter::WriteAllToStdout(out)) {
      FilterMessage("ERROR", std::string("the output could not be written: ") +
                                 std::generic_category().message(errno));
      return 1;
    }
  }
  converter.Finish();
  if (!tillfilter::WriteAllToStdout(out)) {
    FilterMessage("ERROR", std::string("the output could not be written: ") +
                               std::generic_category().message(errno));
    return 1;
  }
  return 0;
}

int PrintAsPicture(int argc, char** argv, const tillfilter::FilterSettings& settings) {
  const char* bin = std::getenv("CUPS_SERVERBIN");
  const std::string filters = std::string(bin && *bin ? bin : "/usr/lib/cups") + "/filter/";
  // texttopdf sets its characters a line by cpi over the printable width: the printer font's
  // layout.
  const texttotill::TextLayout layout = texttotill::LayoutOf(settings);
  const double printable_inches =
      (settings.dots_per_line > 0 ? settings.dots_per_line : kDefaultDotsPerLine) / kDotsPerInch;
  char sizing[96];
  std::snprintf(
      sizing, sizeof sizing, " cpi=%.2f lpi=%.2f", layout.columns / printable_inches,
      kDotsPerInch / (layout.font == tillfilter::TextFont::A ? kFontALineDots : kFontBLineDots));
  std::vector<std::string> args(argv + 1, argv + argc);
  args[4] += sizing;
  std::string error;
  const int status =
      texttotill::RunChain({{filters + "texttopdf", "text/plain"},
                            {filters + "pdftopdf", "application/pdf"},
                            {filters + "gstoraster", "application/vnd.cups-pdf"},
                            {filters + "rastertotill", "application/vnd.cups-raster"}},
                           args, error);
  if (!error.empty()) FilterMessage("ERROR", error);
  return status;
}

// Keeps standard input in a temporary file, to be read once for each copy: its descriptor, or -1
// after a message. A job cancelled meanwhile keeps what came, which prints nothing once cancelled.
int SpoolStandardInput() {
  std::FILE* spool = std::tmpfile();
  if (!spool) {
    FilterMessage("ERROR", std::string("cannot keep the job for its copies: ") +
                               std::generic_category().message(errno));
    return -1;
  }
  std::vector<char> piece(kReadBytes);
  for (ssize_t n; (n = tillfilter::ReadJobInput(STDIN_FILENO, piece.data(), piece.size())) != 0;) {
    if (n < 0 || std::fwrite(piece.data(), 1, static_cast<std::size_t>(n), spool) !=
                     static_cast<std::size_t>(n)) {
      FilterMessage("ERROR", std::string("cannot keep the job for its copies: ") +
                                 std::generic_category().message(errno));
      return -1;
    }
  }
  std::fflush(spool);
  return ::dup(::fileno(spool));
}

}  // namespace

int main(int argc, char** argv) {
  tillfilter::FilterSettings settings;
  if (!tillfilter::StartFilter("texttotill", argc, argv, settings)) return 1;
  if (settings.text_as_raster) return PrintAsPicture(argc, argv, settings);

  std::string open_error;
  int fd = tillfilter::OpenJobInput(argc, argv, open_error);
  if (fd < 0) {
    FilterMessage("ERROR", open_error);
    return 1;
  }
  // The descriptions leave copies to the filters (*cupsManualCopies): each copy is printed as a
  // receipt of its own, fed or cut at its end; the drawer opens once. Standard input is kept in a
  // temporary file to be read again.
  const int copies = std::clamp(std::atoi(argv[4]), 1, 9999);
  if (copies > 1 && fd == STDIN_FILENO && (fd = SpoolStandardInput()) < 0) return 1;
  int page_number = 0;
  for (int copy = 0; copy < copies && !tillfilter::JobCancelled(); ++copy) {
    tillfilter::FilterSettings this_copy = settings;
    const bool first = copy == 0, last = copy + 1 == copies;
    if (tillfilter::KicksBefore(settings.drawer) ? !first : !last)
      this_copy.drawer = tillfilter::DrawerKick::None;
    if (copies > 1 && ::lseek(fd, 0, SEEK_SET) != 0) {
      FilterMessage("ERROR", std::string("cannot read the job again for its copies: ") +
                                 std::generic_category().message(errno));
      return 1;
    }
    if (const int status = PrintCopy(fd, this_copy, page_number); status != 0) return status;
  }
  return 0;
}
