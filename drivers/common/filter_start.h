// SPDX-License-Identifier: Apache-2.0
// What each of the kit's CUPS filters does before its own work. CUPS runs a filter as
//
//   filter job-id user title copies options [file]
//
// with the queue's description in the PPD variable. StartFilter checks that command line, catches a
// cancel (job_cancel.h), and gathers the settings from the description and the job's options;
// FilterMessage and ReportPage write to standard error in the form CUPS reads ("ERROR: ...",
// "INFO: ...", "PAGE: n 1").
#pragma once

#include <string>

#include "drivers/common/filter_settings.h"

namespace tillfilter {

// Messages name `filter` from then on. False after the usage or an error message when the filter
// cannot go on (it should exit 1). A description that cannot be read only warns: without it the
// filter still prints, lacking the printer's width and cutter.
bool StartFilter(const char* filter, int argc, char** argv, FilterSettings& settings);

// "LEVEL: filter: text" on standard error.
void FilterMessage(const char* level, const std::string& text);
// "PAGE: n 1": page n is printed (once), for the job's page count.
void ReportPage(int page);

}  // namespace tillfilter
