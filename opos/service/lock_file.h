// SPDX-License-Identifier: Apache-2.0
// The lock files of the prefix, $TILLKIT_PREFIX/opos/<folder>/<key in hexadecimal>.lock, locked with
// flock(2): a device's claim (claims/) and a port's use (ports/). The key is written in hexadecimal
// so that no device or port name reaches the file system, and without regard to case, as the store
// compares names. The kernel releases a lock when its holder ends, however it ends.
#pragma once

#include <string>

#include "opos/opos_codes.h"

namespace opos {

// The lock file of `key` in the prefix's opos/<folder>.
std::string LockFilePath(const std::string& folder, const std::string& key);

// Opens (making it and its folder) the lock file at path and takes its exclusive lock, waiting up to
// wait_ms (OPOS_FOREVER: no limit; 0: one try). Returns the descriptor that holds the lock, or -1
// with status OPOS_E_TIMEOUT when another holder kept it, OPOS_E_FAILURE when the file cannot be
// made or locked; detail names the file and the reason.
int TakeFileLock(const std::string& path, Long wait_ms, Status& status, std::string& detail);

}  // namespace opos
