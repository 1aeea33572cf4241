// SPDX-License-Identifier: Apache-2.0
// Runs CUPS filters one after another as a pipeline, as the scheduler would: the first reads the job
// (its file, or this process's standard input), each writes to the next, the last to this process's
// standard output. Each gets the job's arguments and this process's environment with CONTENT_TYPE
// set to what it reads. A SIGTERM to this process (a cancelled job, drivers/common/job_cancel.h) is
// passed on to every stage still running. texttotill uses it to print text as a picture, through PDF
// and raster.
#pragma once

#include <string>
#include <vector>

namespace texttotill {

struct ChainStage {
  std::string program;       // a path
  std::string content_type;  // what the stage reads
};

// argv: the job's five arguments (job-id user title copies options), and the file, if any, for the
// first stage. Returns 0 when every stage ended with 0, else the first failure's status (or 1 with
// `error` set when a stage could not be started). After a cancel it returns the last stage's status:
// the earlier ones were stopped on purpose.
int RunChain(const std::vector<ChainStage>& stages, const std::vector<std::string>& argv,
             std::string& error);

}  // namespace texttotill
