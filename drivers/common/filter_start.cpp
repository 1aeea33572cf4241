// SPDX-License-Identifier: Apache-2.0
#include "drivers/common/filter_start.h"

#include <cstdio>
#include <cstdlib>

#include "drivers/common/job_cancel.h"

namespace tillfilter {
namespace {

const char* g_filter = "filter";

}  // namespace

bool StartFilter(const char* filter, int argc, char** argv, FilterSettings& settings) {
  // Only the pointer is kept, so the name must outlive every later message. It is set first so
  // that the failures below already carry it.
  g_filter = filter;
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n",
                 argc > 0 ? argv[0] : filter);
    return false;
  }
  std::string error;
  if (!CatchCancel(error)) {
    FilterMessage("ERROR", error);
    return false;
  }
  if (const char* ppd = std::getenv("PPD"); ppd && *ppd && !ReadDescriptionFile(ppd, settings)) {
    FilterMessage("WARNING", std::string("cannot read the printer description ") + ppd);
  }
  // Runs after the description because both write the same fields and the later value stays.
  // argv[5] exists because the check above admits only 6 or 7 arguments.
  ReadJobOptions(argv[5], settings);
  return true;
}

void FilterMessage(const char* level, const std::string& text) {
  std::fprintf(stderr, "%s: %s: %s\n", level, g_filter, text.c_str());
}

void ReportPage(int page) { std::fprintf(stderr, "PAGE: %d 1\n", page); }

}  // namespace tillfilter
