// Input and output of the kit's CUPS filters, run as `filter job-id user title copies options [file]`:
// the job comes on standard input or in `file`, and the ESC/POS bytes go to standard output, which
// CUPS connects to the backend or the next filter.
#pragma once

#include <string>

namespace tillfilter {

// The job's file descriptor: the file named by the seventh argument, else standard input; -1 with
// error saying why when the file cannot be opened.
int OpenJobInput(int argc, char* argv[], std::string& error);

// Writes all of bytes to standard output, resuming after a signal interrupts a write, and empties
// bytes; false on a write error, with errno telling which.
bool WriteAllToStdout(std::string& bytes);

}  // namespace tillfilter
