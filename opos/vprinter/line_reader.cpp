// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/line_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vprinter {

namespace {
constexpr int kPollMs = 50;  // how often a waiting reader looks at the stop flag and the condition
// At a stop, how many reads take in what has arrived (a sender that goes on cannot hold the stop up).
constexpr int kReadsOnStop = 16;
}  // namespace

const size_t PrinterLineReader::kHeldLimit;

void PrinterLineReader::Respond(std::string_view bytes) {
  while (!bytes.empty()) {
    // A socket is sent to without SIGPIPE; a serial line (a terminal) is written.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, kPollMs);
      continue;
    }
    if (n <= 0) return;  // the host has gone; the job still prints what it sent
    bytes.remove_prefix(size_t(n));
  }
}

void PrinterLineReader::AnswerRequests(std::string_view bytes) {
  // The answers to the requests of one arrival go back together: single bytes sent one by one would
  // wait for each other's acknowledgement on TCP.
  std::string answers;
  for (unsigned char c : bytes) {
    if (request_stage_ == 2) {
      request_stage_ = 0;
      if (c >= 1 && c <= 4) {
        answers += char(state_.Get().StatusByte(c));
        continue;
      }
    } else if (request_stage_ == 1) {
      request_stage_ = c == 0x04 ? 2 : 0;
      if (request_stage_) continue;
    }
    if (c == 0x10) request_stage_ = 1;
  }
  if (!answers.empty()) Respond(answers);
}

size_t PrinterLineReader::ReadMore(uint8_t* into, size_t capacity) {
  auto idle_since = std::chrono::steady_clock::now();
  for (;;) {
    const bool stopping = stop_.load();
    const bool printing = !state_.Get().Stopped() || stopping;
    if (held_from_ < held_.size() && printing) {
      const size_t n = std::min(capacity, held_.size() - held_from_);
      std::memcpy(into, held_.data() + held_from_, n);
      held_from_ += n;
      if (held_from_ == held_.size()) {
        held_.clear();
        held_from_ = 0;
      }
      return n;
    }
    if (stopping && !line_ended_) {
      // Stopped: what has arrived on the line by now prints too (without waiting for more), so that
      // a sender that wrote its last bytes just before the stop loses nothing.
      for (int reads = 0; reads < kReadsOnStop; ++reads) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        char buffer[64 * 1024];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        AnswerRequests(std::string_view(buffer, size_t(n)));
        held_.append(buffer, size_t(n));
      }
      line_ended_ = true;
      continue;
    }
    if (line_ended_ || stopping) {
      if (held_from_ >= held_.size()) return 0;
      // The host is done, but the printer holds its bytes until it can print them.
      state_.WaitUntilPrinting(kPollMs);
      continue;
    }
    if (!printing && held_.size() - held_from_ >= kHeldLimit) {
      // The receive buffer is full: the line waits, as a busy printer's does (TCP's flow control holds
      // the sender). The printer is the one waiting, so this is no idle time of the host's.
      state_.WaitUntilPrinting(kPollMs);
      idle_since = std::chrono::steady_clock::now();
      continue;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, printing ? kPollMs : kPollMs / 5);
    if (ready < 0 && errno != EINTR) {
      line_ended_ = true;
      continue;
    }
    if (ready <= 0) {
      if (idle_timeout_.count() > 0 &&
          std::chrono::steady_clock::now() - idle_since >= idle_timeout_)
        line_ended_ = true;  // held bytes still print once the printer can
      continue;
    }
    char buffer[64 * 1024];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of the connection; EIO on a terminal whose other side closed
      line_ended_ = true;
      continue;
    }
    idle_since = std::chrono::steady_clock::now();
    AnswerRequests(std::string_view(buffer, size_t(n)));
    held_.append(buffer, size_t(n));
  }
}

}  // namespace vprinter
