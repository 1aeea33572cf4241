// SPDX-License-Identifier: Apache-2.0
// The service's log: one line per job and per refusal on standard error, where the systemd journal
// (or the terminal of --foreground) takes it. Lines from all threads, never mixed.
#pragma once

#include <string>

namespace printd {

void LogLine(const std::string& line);

}  // namespace printd
