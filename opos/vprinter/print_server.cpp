// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/print_server.h"

#include "opos/vprinter/byte_reader.h"
#include "opos/vprinter/escpos_interpreter.h"
#include "opos/vprinter/line_reader.h"
#include "opos/vprinter/png_io.h"
#include "opos/vprinter/tcp_listener.h"
#include "platform/durable_file.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <thread>
#include <vector>

namespace vprinter {

namespace {

constexpr int kPollMs = 100;  // how often a waiting server looks at its stop flag

// The number of a file this server writes ("job-0042-page-01.png", "job-0042.txt"), or nullopt
// for any other name, including numbers too large to be one.
std::optional<long long> JobNumberOf(std::string_view name) {
  constexpr std::string_view kPrefix = "job-";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const char* first = name.data() + kPrefix.size();
  const char* last = name.data() + name.size();
  if (first == last || *first < '0' || *first > '9') return std::nullopt;
  long long n = 0;
  const auto [end, error] = std::from_chars(first, last, n);
  if (error != std::errc() || n == std::numeric_limits<long long>::max()) return std::nullopt;
  if (end != last && *end != '-' && *end != '.') return std::nullopt;
  return n;
}

std::string TwoDigits(long long n, int width) {
  std::string s = std::to_string(n);
  return std::string(s.size() < size_t(width) ? width - s.size() : 0, '0') + s;
}

// Pages of one job: rows spool until a cut, then the page and its raw bytes are written.
class JobPages : public RowSink {
 public:
  JobPages(std::string prefix, int width, ByteReader& reader)
      : prefix_(std::move(prefix)), spool_(width), reader_(reader) {
    reader_.set_tap([this](std::string_view bytes) { KeepRaw(bytes); });
  }
  ~JobPages() override {
    reader_.set_tap(nullptr);
    DropRaw();
  }

  void PutRows(const Bitmap& band) override { spool_.PutRows(band); }
  void PutBlank(int rows) override { spool_.PutBlank(rows); }
  void Cut(CutKind) override { EndPage(); }

  // The rest after the last cut is a page too, when it printed anything.
  void Finish() {
    if (spool_.rows() > 0)
      EndPage();
    else
      DropRaw();
  }
  int Pages() const { return page_; }
  bool Failed() const { return failed_; }

 private:
  std::string PageName() const { return prefix_ + "-page-" + TwoDigits(page_ + 1, 2); }

  void KeepRaw(std::string_view bytes) {
    if (!raw_) {
      raw_.emplace(PageName() + ".bin");
      std::string error;
      if (!raw_->Open(error)) {
        if (!failed_) std::cerr << "vprinter: " << error << "\n";
        failed_ = true;
        raw_.reset();
        return;
      }
    }
    // A failed write leaves the stream's error flag set, which Commit reports.
    std::fwrite(bytes.data(), 1, bytes.size(), raw_->file());
  }

  void DropRaw() { raw_.reset(); }

  void EndPage() {
    reader_.FlushTap();  // the bytes up to and including the cut belong to this page
    const std::string name = PageName();
    std::string error;
    // The picture comes last: who sees a page's PNG finds its bytes beside it.
    if (raw_) {
      if (!raw_->Commit(error)) {
        std::cerr << "vprinter: " << error << "\n";
        failed_ = true;
      }
      raw_.reset();
    }
    if (!spool_.WritePng(name + ".png", error)) {
      std::cerr << "vprinter: " << error << "\n";
      failed_ = true;
    }
    ++page_;
  }

  std::string prefix_;
  PageSpool spool_;
  ByteReader& reader_;
  std::optional<tillkit::DurableFileWriter> raw_;  // the page's bytes as they came
  int page_ = 0;
  bool failed_ = false;
};

}  // namespace

PrintServer::PrintServer(std::string out_dir, PrinterOptions options)
    : out_dir_(std::move(out_dir)), options_(std::move(options)) {}

PrintServer::~PrintServer() {
  if (terminal_ >= 0) ::close(terminal_);
}

bool PrintServer::Listen(const std::string& address, int port, std::string& error) {
  return listener_.Listen(address, port, SOMAXCONN, error);
}

long long PrintServer::HighestJobInFolder() const {
  long long highest = 0;
  if (DIR* dir = ::opendir(out_dir_.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (const auto n = JobNumberOf(e->d_name); n && *n > highest) highest = *n;
    }
    ::closedir(dir);
  }
  return highest;
}

long long PrintServer::NextJobNumber() {
  std::lock_guard lock(numbers_mutex_);
  // The folder is read once, at the first job: a long-running server numbers its jobs from memory.
  if (next_job_ == 0) next_job_ = HighestJobInFolder() + 1;
  return next_job_++;
}

bool PrintServer::Serve(const std::atomic<bool>& stop) {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<int> waiting;
  bool accepting = true;
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      for (;;) {
        int connection = -1;
        {
          std::unique_lock lock(mutex);
          ready.wait(lock, [&] { return !accepting || !waiting.empty(); });
          if (waiting.empty()) return;
          connection = waiting.front();
          waiting.pop_front();
        }
        if (stop) {
          RefuseConnection(connection);
          continue;
        }
        try {
          if (!ServeJob(connection, stop, idle_timeout_)) ok = false;
        } catch (const std::exception& e) {  // the fonts are missing: no job can print
          std::cerr << "vprinter: " + std::string(e.what()) + "\n";
          ok = false;
        }
        ::close(connection);
      }
    });
  }
  while (!stop) {
    const int connection = listener_.AcceptWithin(kPollMs);
    if (connection < 0) continue;
    std::unique_lock lock(mutex);
    if (waiting.size() >= size_t(kMaxWaiting)) {
      lock.unlock();
      std::cerr << "vprinter: " << kMaxWaiting
                << " connections wait already; one more is refused\n";
      RefuseConnection(connection);
      continue;
    }
    waiting.push_back(connection);
    ready.notify_one();
  }
  {
    std::lock_guard lock(mutex);
    accepting = false;
  }
  ready.notify_all();
  for (auto& worker : workers) worker.join();
  return ok;
}

bool PrintServer::ServeJob(int connection, const std::atomic<bool>& stop,
                           std::chrono::milliseconds idle_timeout) {
  const long long job = NextJobNumber();
  const std::string prefix = out_dir_ + "/job-" + TwoDigits(job, 4);
  PrinterLineReader reader(connection, stop, state_, idle_timeout);
  RenderReport report;
  JobPages pages(prefix, options_.PaperDots(), reader);
  {
    EscPosInterpreter printer(options_, pages, report);
    printer.OnDrawerKick([this](int, int) { state_.KickDrawer(); });  // the drawer on the connector
    printer.Run(reader);
    printer.Finish();
  }
  pages.Finish();
  pages_written_ += pages.Pages();
  bool ok = !pages.Failed();
  if (report.Count() > 0) {
    std::string error;
    if (!tillkit::WriteFileDurably(prefix + ".txt", report.Text(), error)) {
      std::cerr << "vprinter: " + error + "\n";
      ok = false;
    }
  }
  std::cerr << "vprinter: job " + std::to_string(job) + ": " + std::to_string(pages.Pages()) +
                   " page(s), " + std::to_string(report.Count()) + " note(s)\n";
  return ok;
}

}  // namespace vprinter
