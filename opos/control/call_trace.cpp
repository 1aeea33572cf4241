// SPDX-License-Identifier: Apache-2.0
#include "opos/control/call_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace opos {

// Escapes text byte by byte for the trace, and appends finished lines to the file that
// TILLKIT_OPOS_TRACE names, which is looked up again on every call.
std::string TraceQuoted(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (u < 0x20 || u >= 0x7F) {
          // Room for a backslash, x, two digits and the terminating NUL; byte 0xB0 becomes \xb0.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", u);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void TraceLine(const std::string& line) {
  const char* path = std::getenv("TILLKIT_OPOS_TRACE");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a trace that cannot be written must not stop the printing
  // Joined first so that text and line feed go out in one write, which O_APPEND places at the
  // file's end.
  const std::string whole = line + "\n";
  ssize_t ignored = ::write(fd, whole.data(), whole.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace opos
