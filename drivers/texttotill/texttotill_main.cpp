// texttotill: the CUPS filter that prints plain text on the kit's receipt printers in their own
// fonts. CUPS runs it as
//
//   texttotill job-id user title copies options [file]
//
// with the text on standard input (or in `file`) and the queue's description in the PPD variable; it
// writes ESC/POS to standard output (text_to_escpos.h). With the option TextPrinting=Raster it prints
// the text as a picture instead: it runs CUPS's own filters texttopdf, pdftopdf and gstoraster and
// the kit's rastertotill as one pipeline (from $CUPS_SERVERBIN/filter), with the characters a line of
// the layout the text would have had in the printer's font.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter_chain.h"
#include "filter_io.h"
#include "filter_settings.h"
#include "text_to_escpos.h"

namespace {

std::atomic<bool> g_cancelled{false};
void OnTerminate(int) { g_cancelled.store(true); }

void Message(const char* level, const std::string& text) { std::fprintf(stderr, "%s: texttotill: %s\n", level, text.c_str()); }

// Prints one copy of the text read from `fd`; 0, or 1 after a message.
int PrintCopy(int fd, const rastertotill::FilterSettings& settings, int& page_number) {
  std::string out;
  texttotill::TextToEscPos converter(settings, out, [&](int) { std::fprintf(stderr, "PAGE: %d 1\n", ++page_number); });
  std::vector<char> buffer(256 * 1024);
  while (!g_cancelled.load()) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;  // a SIGTERM ends the loop
    if (n < 0) {
      Message("ERROR", std::string("cannot read the job: ") + std::strerror(errno));
      converter.Finish();  // what arrived is printed, and the paper fed out
      rastertotill::WriteAllToStdout(out);
      return 1;
    }
    if (n == 0) break;
    converter.Add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (out.size() >= 64 * 1024 && !rastertotill::WriteAllToStdout(out)) {
      Message("ERROR", std::string("the output could not be written: ") + std::strerror(errno));
      return 1;
    }
  }
  converter.Finish();
  if (!rastertotill::WriteAllToStdout(out)) {
    Message("ERROR", std::string("the output could not be written: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

int PrintAsPicture(int argc, char** argv, const rastertotill::FilterSettings& settings) {
  const char* bin = std::getenv("CUPS_SERVERBIN");
  const std::string filters = std::string(bin && *bin ? bin : "/usr/lib/cups") + "/filter/";
  // texttopdf sets its characters a line by cpi over the printable width: the printer font's layout.
  const texttotill::TextLayout layout = texttotill::LayoutOf(settings);
  const double printable_inches = (settings.dots_per_line > 0 ? settings.dots_per_line : 576) / 203.0;
  char sizing[96];
  std::snprintf(sizing, sizeof sizing, " cpi=%.2f lpi=%.2f", layout.columns / printable_inches,
                layout.font == rastertotill::TextFont::A ? 203.0 / 30 : 203.0 / 22);
  std::vector<std::string> args(argv + 1, argv + argc);
  args[4] += sizing;
  std::string error;
  const int status = texttotill::RunChain({{filters + "texttopdf", "text/plain"},
                                           {filters + "pdftopdf", "application/pdf"},
                                           {filters + "gstoraster", "application/vnd.cups-pdf"},
                                           {filters + "rastertotill", "application/vnd.cups-raster"}},
                                          args, error);
  if (!error.empty()) Message("ERROR", error);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc > 0 ? argv[0] : "texttotill");
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  rastertotill::FilterSettings settings;
  if (const char* ppd = std::getenv("PPD"); ppd && *ppd && !rastertotill::ReadDescriptionFile(ppd, settings)) {
    Message("WARNING", std::string("cannot read the printer description ") + ppd);
  }
  rastertotill::ReadJobOptions(argv[5], settings);
  if (settings.text_as_raster) return PrintAsPicture(argc, argv, settings);

  std::string open_error;
  int fd = rastertotill::OpenJobInput(argc, argv, open_error);
  if (fd < 0) {
    Message("ERROR", open_error);
    return 1;
  }
  // The descriptions leave copies to the filters (*cupsManualCopies): each copy is printed as a
  // receipt of its own, fed or cut at its end; the drawer opens once. Standard input is kept in a
  // temporary file to be read again.
  const int copies = std::clamp(std::atoi(argv[4]), 1, 9999);
  if (copies > 1 && fd == STDIN_FILENO) {
    std::FILE* spool = std::tmpfile();
    if (!spool) {
      Message("ERROR", std::string("cannot keep the job for its copies: ") + std::strerror(errno));
      return 1;
    }
    std::vector<char> piece(256 * 1024);
    for (ssize_t n; (n = ::read(STDIN_FILENO, piece.data(), piece.size())) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || std::fwrite(piece.data(), 1, static_cast<std::size_t>(n), spool) != static_cast<std::size_t>(n)) {
        Message("ERROR", std::string("cannot keep the job for its copies: ") + std::strerror(errno));
        return 1;
      }
    }
    std::fflush(spool);
    fd = ::dup(::fileno(spool));
  }
  // On SIGTERM (a cancelled job) what arrived is printed and the paper fed out or cut.
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  ::sigaction(SIGTERM, &action, nullptr);
  int page_number = 0;
  for (int copy = 0; copy < copies && !g_cancelled.load(); ++copy) {
    rastertotill::FilterSettings this_copy = settings;
    const bool first = copy == 0, last = copy + 1 == copies;
    if (rastertotill::KicksBefore(settings.drawer) ? !first : !last) this_copy.drawer = rastertotill::DrawerKick::None;
    if (copies > 1 && ::lseek(fd, 0, SEEK_SET) != 0) {
      Message("ERROR", std::string("cannot read the job again for its copies: ") + std::strerror(errno));
      return 1;
    }
    if (const int status = PrintCopy(fd, this_copy, page_number); status != 0) return status;
  }
  return 0;
}
