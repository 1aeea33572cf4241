// SPDX-License-Identifier: Apache-2.0
#include "printd/picture_renderer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace printd {
namespace {

using Clock = std::chrono::steady_clock;

// AddressSanitizer reserves terabytes of address space for its shadow memory: a sanitizer build of
// the renderer could not start under the address space limit, so that build goes without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC by defining __SANITIZE_ADDRESS__. The
// check is nested because a compiler without __has_feature could not parse it as part of one
// longer condition.
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

// A pipe may take only part of a long request, so the loop goes on from where the last write
// ended. A signal that interrupts the write is no failure; another error gives false, with an
// unknown part of the data already sent.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until `want` bytes are in `in` (or a newline, with want 0), by the deadline.
bool ReadUntil(int fd, std::string& in, std::size_t want, Clock::time_point deadline) {
  // The condition is tested before the first read, so bytes already in `in` count: a body that
  // came along with the header needs no further read. One read may also bring more than `want`,
  // and the caller must cut the rest off.
  while (want ? in.size() < want : in.find('\n') == std::string::npos) {
    // The time left is worked out anew on each turn, so neither signals nor a slow trickle of
    // bytes can stretch the deadline. The cast drops fractions: less than a millisecond left
    // counts as expired.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[1 << 16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the other end was closed: the renderer ended before its answer was
    // complete.
    if (n <= 0) return false;
    in.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

PictureRenderer::~PictureRenderer() {
  std::lock_guard lock(mutex_);
  Stop();
}

std::string PictureRenderer::ProgramBesideUs() {
  std::error_code ec;
  // The overloads with an error code are used here and below so that a failed lookup does not
  // throw.
  const auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (const auto& candidate :
       {dir / "printd-render", std::filesystem::path("/usr/lib/tillkit/printd-render")}) {
    if (std::filesystem::exists(candidate, ec)) return candidate.string();
  }
  return {};
}

// Start and Stop touch the process fields without locking: the caller must already hold mutex_,
// which cannot be locked twice by one thread. With a process on record this returns at once, even
// if that process has since ended; Render finds that out when its write fails.
bool PictureRenderer::Start(std::string& error) {
  if (pid_ > 0) return true;
  if (program_.empty()) {
    error =
        "Pictures and PDFs cannot be printed here: the renderer (printd-render) is not installed";
    return false;
  }
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of programs started by other threads. A stray copy
  // of a write end would keep the pipe open and hide its end from the reader.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error = std::string("cannot start the renderer: ") + std::generic_category().message(errno);
    return false;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    error = std::string("cannot start the renderer: ") + std::generic_category().message(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: this process has threads.
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // The image libraries' own complaints about a bad picture would fill the journal; the page hears
    // the renderer's sentence instead.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    // Soft and hard limit are both 2048 << 20 = 2147483648 bytes (2 GiB), and both stay in force
    // across execv.
    const rlimit memory{static_cast<rlim_t>(kMemoryLimit), static_cast<rlim_t>(kMemoryLimit)};
    if (kLimitAddressSpace) ::setrlimit(RLIMIT_AS, &memory);
    // A picture that crashes the renderer leaves no core dump behind.
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    error = std::string("cannot start the renderer: ") + std::generic_category().message(errno);
    return false;
  }
  pid_ = pid;
  to_ = in[1];
  from_ = out[0];
  return true;
}

// The child is reaped here, so its pid cannot pass to another process before the kill, even if it
// ended long ago. Resetting pid_ is what lets the next Start fork again; a second Stop does
// nothing.
void PictureRenderer::Stop() {
  if (pid_ <= 0) return;
  ::close(to_);
  ::close(from_);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  to_ = from_ = -1;
}

bool PictureRenderer::Render(const nlohmann::ordered_json& item,
                             const nlohmann::ordered_json& options, int paper_dots,
                             std::string& out, std::string& error) {
  std::lock_guard lock(mutex_);
  // A renderer that ended by itself (idle) is started again; one that died on the last picture too.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Start(error)) return false;
    nlohmann::ordered_json request;
    request["item"] = item;
    request["options"] = options;
    request["paperDots"] = paper_dots;
    // Line breaks inside strings are escaped by dump, so the only raw newline is the one that ends
    // the request. Invalid UTF-8 is replaced instead of making dump throw.
    const std::string line =
        request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (!WriteAll(to_, line.data(), line.size())) {
      Stop();  // it had ended: the request never reached it
      // Only a failed write is tried again. Once the request is sent, a failure ends the call,
      // since the same picture would probably stop a second renderer too.
      continue;
    }
    // One deadline covers both the header line and the body.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::string in;
    if (!ReadUntil(from_, in, 0, deadline)) {
      // The clock is read before Stop, so the time spent killing and reaping is not mistaken for a
      // timeout.
      const bool timed_out = Clock::now() >= deadline;
      Stop();
      error = timed_out ? "The picture took too long to render"
                        : "The picture could not be rendered (it stopped the renderer)";
      return false;
    }
    const auto newline = in.find('\n');
    // With exceptions turned off, bad JSON gives a discarded value, which is no object and is
    // refused below.
    const auto head = nlohmann::json::parse(in.substr(0, newline), nullptr, false);
    in.erase(0, newline + 1);
    if (!head.is_object() || !head.contains("ok")) {
      Stop();
      error = "The renderer answered nonsense";
      return false;
    }
    if (!head.value("ok", false)) {
      error = head.value("error", std::string("The picture could not be rendered"));
      // A refusal is a complete answer, so the process is kept for the next picture.
      return false;
    }
    const std::size_t size = head.value("size", std::size_t{0});
    if (!ReadUntil(from_, in, size, deadline)) {
      Stop();
      error = "The picture could not be rendered (the renderer stopped)";
      return false;
    }
    // `out` is touched only here, once the whole body has arrived, so a failed picture adds no
    // partial output.
    out.append(in, 0, size);
    return true;
  }
  error = "The picture could not be rendered (the renderer did not start)";
  return false;
}

}  // namespace printd
