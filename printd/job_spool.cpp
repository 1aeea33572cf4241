// SPDX-License-Identifier: Apache-2.0
#include "printd/job_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/durable_file.h"

namespace printd {
namespace {

// Keeps print jobs as numbered files in one locked folder and reads them back at start. Open has
// to succeed first: it takes the lock, collects the waiting jobs and moves next_ past the numbers
// found. Add then gives a job its number and writes the file, and Remove deletes it by that
// number. The number lives in the file name and not in the header, so NumberOf and PathOf must
// agree on the form of the name.
constexpr char kPrefix[] = "job-";
constexpr char kSuffix[] = ".job";

// The number of a job file's name, or 0 when the name is no job file's.
std::uint64_t NumberOf(const std::string& name) {
  const std::size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  // The name must be longer than prefix and suffix together (4 + 4), so "job-.job" is refused and
  // the substring below has at least one character.
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
    return 0;
  }
  const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole middle part must be a number that fits 64 bits: "job-7x.job" stops early and gives
  // 0, as does an overflow. Zero can serve as "no job" because Add starts at 1.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

}  // namespace

// An indent of -1 keeps the header on one line, and JSON escapes a newline inside a name, so the
// first raw newline in the file ends the header. The bytes after it may hold newlines of their
// own.
std::string JobFileContent(const SpooledJob& job) {
  nlohmann::json header = {{"printer", job.printer},  {"printerName", job.printer_name},
                           {"jobName", job.job_name}, {"copies", job.copies},
                           {"sender", job.sender},    {"bytes", job.bytes.size()}};
  // Names come from pages: any byte that is not UTF-8 is replaced rather than refused here.
  return header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n" + job.bytes;
}

bool ParseJobFile(const std::string& content, SpooledJob& job) {
  const auto newline = content.find('\n');
  if (newline == std::string::npos) return false;
  // Without exceptions a syntax error gives a discarded value, which is no object and so fails the
  // next test.
  const auto header = nlohmann::json::parse(content.substr(0, newline), nullptr, false);
  if (!header.is_object()) return false;
  // A missing or non-text member reads as "". That is fatal for the printer, checked at the end,
  // and tolerated for the names and the sender.
  const auto text = [&](const char* name) {
    const auto it = header.find(name);
    return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto copies = header.find("copies");
  const auto size = header.find("bytes");
  if (copies == header.end() || !copies->is_number_integer() || size == header.end() ||
      !size->is_number_unsigned()) {
    return false;
  }
  // The header says how long the job is: a file cut short is no job.
  if (size->get<std::uint64_t>() != content.size() - newline - 1) return false;
  // Filling starts after the length check, but the last test can still fail, so a caller must not
  // use the job when the result is false. The number is left for the caller to set.
  job.printer = text("printer");
  job.printer_name = text("printerName");
  job.job_name = text("jobName");
  job.sender = text("sender");
  job.copies = copies->get<int>();
  job.bytes = content.substr(newline + 1);
  return !job.printer.empty() && job.copies >= 1;
}

JobSpool::~JobSpool() {
  // Closing the descriptor gives up the flock, so the spool can be opened again. It is still -1
  // when Open was not called or could not open the lock file.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string JobSpool::PathOf(std::uint64_t number) const {
  char name[48];
  // Twenty digits hold the largest 64-bit number, so names sort as their numbers do: 7 gives
  // job-00000000000000000007.job. That is 28 characters, well within the buffer.
  std::snprintf(name, sizeof name, "%s%020" PRIu64 "%s", kPrefix, number, kSuffix);
  return dir_ + "/" + name;
}

bool JobSpool::Open(std::vector<SpooledJob>& waiting, std::vector<std::string>& damaged,
                    std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) {
    error = "cannot make the spool " + dir_ + ": " + ec.message();
    return false;
  }
  lock_fd_ = ::open((dir_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd_ < 0) {
    error = "cannot open the spool's lock " + dir_ +
            "/.lock: " + std::generic_category().message(errno);
    return false;
  }
  // The lock comes before the folder is read: without it, the clean-up below could delete a
  // temporary file that a running service is still writing. LOCK_NB makes a second service fail at
  // once and not wait.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK
                ? "another tillkit-printd is using the spool " + dir_
                : "cannot lock the spool " + dir_ + ": " + std::generic_category().message(errno);
    return false;
  }
  std::vector<std::pair<std::uint64_t, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) {
      // A job a killed service was writing: never accepted, so never owed.
      std::filesystem::remove(entry.path(), ec);
      continue;
    }
    // Names that give 0 stay untouched, among them .lock and files set aside earlier as .damaged.
    if (const std::uint64_t number = NumberOf(name))
      files.emplace_back(number, entry.path().string());
  }
  if (ec) {
    error = "cannot read the spool " + dir_ + ": " + ec.message();
    return false;
  }
  // A directory is listed in no fixed order; sorting by number restores the order in which the
  // jobs were numbered.
  std::sort(files.begin(), files.end());
  for (const auto& [number, path] : files) {
    // Done before the file is parsed, so a damaged file's number is passed over too. With files 2
    // and 5 the next job gets 6.
    next_ = std::max(next_, number + 1);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    SpooledJob job;
    if (in && ParseJobFile(content.str(), job)) {
      job.number = number;
      waiting.push_back(std::move(job));
    } else {
      // The added ending takes the file out of NumberOf's pattern, so the next start does not
      // report it again. The list gets the old path.
      std::filesystem::rename(path, path + ".damaged", ec);
      damaged.push_back(path);
    }
  }
  return true;
}

bool JobSpool::Add(SpooledJob& job, std::string& error) {
  {
    // The mutex guards the counter alone. Writes go on outside it, since different numbers mean
    // different files. A failed write still uses up its number, which leaves a harmless gap.
    std::lock_guard lock(mutex_);
    job.number = next_++;
  }
  return tillkit::WriteFileDurably(PathOf(job.number), JobFileContent(job), error);
}

bool JobSpool::Remove(std::uint64_t number, std::string& error) {
  const std::string path = PathOf(number);
  // A file already gone counts as removed, so a repeated call succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove " + path + ": " + std::generic_category().message(errno);
    return false;
  }
  // Not flushed: a removal lost to a power cut prints the job once more, which the log says.
  return true;
}

}  // namespace printd
