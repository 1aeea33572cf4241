// rastertotill: the CUPS filter of the kit's receipt printers. CUPS runs it as
//
//   rastertotill job-id user title copies options [file]
//
// with CUPS raster on standard input (or in `file`) and the queue's description in the PPD variable;
// it writes ESC/POS to standard output (raster_to_escpos.h). Messages go to standard error in the
// form CUPS reads: "ERROR: ...", "INFO: ...", "PAGE: n 1". On SIGTERM (a cancelled job) the page in
// hand is ended with its feed and cut, and the filter stops.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter_io.h"
#include "raster_input.h"
#include "raster_to_escpos.h"

namespace {

std::atomic<bool> g_cancelled{false};

void OnTerminate(int) { g_cancelled.store(true); }

int g_write_errno = 0;

bool WriteAll(std::string& bytes) {
  if (rastertotill::WriteAllToStdout(bytes)) return true;
  g_write_errno = errno;
  return false;
}

void Message(const char* level, const std::string& text) { std::fprintf(stderr, "%s: rastertotill: %s\n", level, text.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc > 0 ? argv[0] : "rastertotill");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string open_error;
  const int fd = rastertotill::OpenJobInput(argc, argv, open_error);
  if (fd < 0) {
    Message("ERROR", open_error);
    return 1;
  }
  rastertotill::FilterSettings settings;
  // Without a description the filter still prints; it only lacks the printer's width and cutter.
  if (const char* ppd = std::getenv("PPD"); ppd && *ppd && !rastertotill::ReadDescriptionFile(ppd, settings)) {
    Message("WARNING", std::string("cannot read the printer description ") + ppd);
  }
  rastertotill::ReadJobOptions(argv[5], settings);

  rastertotill::RasterInput input(fd);
  if (!input.raster()) {
    if (input.bytes_read() == 0 && input.read_error() == 0) {
      Message("INFO", "the job holds no pages");
      return 0;
    }
    Message("ERROR", input.read_error() ? std::string("cannot read the job: ") + std::strerror(input.read_error())
                                        : "the input is not CUPS raster");
    return 1;
  }
  const rastertotill::ConvertResult result = rastertotill::ConvertRaster(
      input.raster(), settings, WriteAll, &g_cancelled, [](int page) { std::fprintf(stderr, "PAGE: %d 1\n", page); });
  if (!result.error.empty()) {
    Message("ERROR", g_write_errno ? result.error + ": " + std::strerror(g_write_errno) : result.error);
    return 1;
  }
  if (result.pages == 0) Message("INFO", "the job holds no pages");
  return 0;
}
