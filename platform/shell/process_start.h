// SPDX-License-Identifier: Apache-2.0
// Starting a program as a separate process that belongs to nobody: the caller does not wait for it,
// it outlives the caller and the system reaps it, as a program started by the Windows shell.
//
// The program is executed directly (execv) with the given arguments; nothing passes through a shell.
// The started process gets no descriptor of the caller: its standard input, output and error lead to
// /dev/null, as a window program started by the shell has no console.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tillkit {

struct StartedProcess {
  pid_t pid = -1;  // the started process, -1 when it could not be started
  int error = 0;   // errno of the failure: ENOENT, EACCES, ENOEXEC, ENOTDIR (of the folder) ...
};

// Starts `program` (a path) with argv (argv[0] included) in `folder` (empty: the caller's current
// folder).
StartedProcess StartDetachedProcess(const std::string& program,
                                    const std::vector<std::string>& argv,
                                    const std::string& folder);

// Whether a process with that id runs now (one that has ended but is not yet reaped does not).
bool ProcessExists(pid_t pid);

// The start time of a running process (clock ticks after boot, /proc/PID/stat), 0 when there is none. With
// the process id it names one process for good: ids are used again, start times are not.
unsigned long long ProcessStartTime(pid_t pid);

}  // namespace tillkit
