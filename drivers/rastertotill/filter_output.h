// Output of the kit's CUPS filters: the ESC/POS bytes go to standard output, which CUPS connects to
// the backend or the next filter.
#pragma once

#include <string>

namespace rastertotill {

// Writes all of bytes to standard output, resuming after a signal interrupts a write, and empties
// bytes; false on a write error, with errno telling which.
bool WriteAllToStdout(std::string& bytes);

}  // namespace rastertotill
