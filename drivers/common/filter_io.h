// SPDX-License-Identifier: Apache-2.0
// Input and output of the kit's CUPS filters, run as `filter job-id user title copies options [file]`:
// the job comes on standard input or in `file`, and the ESC/POS bytes go to standard output, which
// CUPS connects to the backend or the next filter.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tillfilter {

// The job's file descriptor: the file named by the seventh argument, else standard input; -1 with
// error saying why when the file cannot be opened.
int OpenJobInput(int argc, char* argv[], std::string& error);

// Reads what the job's input has next into buffer: the count, 0 at its end or as soon as the job is
// cancelled (even while nothing arrives), -1 on a read error with errno telling which.
ssize_t ReadJobInput(int fd, void* buffer, std::size_t size);

// Writes all of bytes to standard output, resuming after a signal interrupts a write, and empties
// bytes; false on a write error, with errno telling which.
bool WriteAllToStdout(std::string& bytes);

}  // namespace tillfilter
