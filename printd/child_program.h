// SPDX-License-Identifier: Apache-2.0
// Running another program from the service: no shell (arguments are never parsed), standard input
// from /dev/null, standard error discarded, and its standard output kept when the caller wants it.
#pragma once

#include <string>
#include <vector>

namespace printd {

// Runs args[0] (looked up in PATH when it has no slash) and waits for it: its exit status, 127 when
// it could not start, 128 when it ended by a signal. `out`, when given, receives what it printed (at
// most 1 MiB).
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr);

}  // namespace printd
