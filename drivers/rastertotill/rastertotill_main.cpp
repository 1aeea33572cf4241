// SPDX-License-Identifier: Apache-2.0
// rastertotill: the CUPS filter of the kit's receipt printers. CUPS runs it as
//
//   rastertotill job-id user title copies options [file]
//
// with CUPS raster on standard input (or in `file`) and the queue's description in the PPD
// variable; it writes ESC/POS to standard output (raster_to_escpos.h). Messages go to standard
// error in the form CUPS reads: "ERROR: ...", "INFO: ...", "PAGE: n 1". On SIGTERM (a cancelled
// job) the page in hand is ended with its feed and cut, and the filter exits 0
// (drivers/common/job_cancel.h).
#include <cerrno>
#include <cstring>
#include <system_error>

#include "drivers/common/filter_io.h"
#include "drivers/common/filter_start.h"
#include "drivers/common/job_cancel.h"
#include "raster_input.h"
#include "raster_to_escpos.h"

namespace {

using tillfilter::FilterMessage;

int g_write_errno = 0;

bool WriteAll(std::string& bytes) {
  if (tillfilter::WriteAllToStdout(bytes)) return true;
  g_write_errno = errno;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  tillfilter::FilterSettings settings;
  if (!tillfilter::StartFilter("rastertotill", argc, argv, settings)) return 1;

  std::string open_error;
  const int fd = tillfilter::OpenJobInput(argc, argv, open_error);
  if (fd < 0) {
    FilterMessage("ERROR", open_error);
    return 1;
  }
  rastertotill::RasterInput input(fd);
  if (!input.raster()) {
    if ((input.bytes_read() == 0 && input.read_error() == 0) || tillfilter::JobCancelled()) {
      FilterMessage("INFO", "the job holds no pages");
      return 0;
    }
    FilterMessage("ERROR", input.read_error()
                               ? std::string("cannot read the job: ") +
                                     std::generic_category().message(input.read_error())
                               : "the input is not CUPS raster");
    return 1;
  }
  const rastertotill::ConvertResult result = rastertotill::ConvertRaster(
      input.raster(), settings, WriteAll, &tillfilter::CancelFlag(), tillfilter::ReportPage);
  if (!result.error.empty()) {
    FilterMessage("ERROR", g_write_errno ? result.error + ": " +
                                               std::generic_category().message(g_write_errno)
                                         : result.error);
    return 1;
  }
  if (result.pages == 0) FilterMessage("INFO", "the job holds no pages");
  return 0;
}
