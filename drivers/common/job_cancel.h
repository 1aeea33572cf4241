// SPDX-License-Identifier: Apache-2.0
// A cancelled job, as the kit's CUPS filters see it. The scheduler cancels (or holds) a job by
// sending SIGTERM to each of its filters; a filter then ends the page in hand, so the printer is
// left between receipts, and exits 0 like any filter that produced valid output.
//
// The handler does the least a signal handler may: it sets a flag and writes a byte to a pipe of
// its own (the self-pipe). Everything else - ending the page, stopping the stages of a pipeline -
// is done by the filter's own code, which looks at the flag between rows and lines and waits on the
// pipe beside whatever descriptor it would block on, so a cancel is seen even while the job's input
// stalls.
#pragma once

#include <atomic>
#include <string>

namespace tillfilter {

// Installs the SIGTERM handler and ignores SIGPIPE (a failed write is reported, not fatal). Call it
// first thing in main, before anything a cancel should interrupt. False with `error` set when the
// pipe cannot be made.
bool CatchCancel(std::string& error);

// Also wakes the pipe when a child process ends, for a filter that waits on the programs it
// started.
void WakeOnChildExit();

// Set once SIGTERM has come.
const std::atomic<bool>& CancelFlag();
inline bool JobCancelled() { return CancelFlag().load(std::memory_order_relaxed); }

// Waits until `fd` can be read (or is at its end, or failed) and returns true; returns false as
// soon as the job is cancelled. Without CatchCancel it only says true.
bool WaitReadable(int fd);

// Waits until the handlers have something to say: a cancel, or a child's end after WakeOnChildExit.
void WaitForSignal();

}  // namespace tillfilter
