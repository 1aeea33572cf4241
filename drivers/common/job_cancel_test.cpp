// SPDX-License-Identifier: Apache-2.0
// Both filters cancelled as CUPS cancels a job: a real SIGTERM while the job is under way. The
// built programs run as CUPS runs them (job user title copies options [file], the queue's
// description in PPD), each in a process group of its own beside a bystander process; their output
// goes to a pipe this test reads only when it likes, so a filter is held mid-job by the printer
// being slow, or by its input stalling. After the signal the output must end as a receipt does (the
// page ended and cut, no command cut in half, which the virtual printer's renderer reports), the
// filter must exit 0 as a filter that produced valid output does, and the bystander must live (a
// signal sent to pid 0 would reach the whole group).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drivers/rastertotill/raster_test_pages.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"
#include "opos/vprinter/render.h"

extern char** environ;

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

// How long a cancelled filter may take before the test calls it stuck: far beyond what a healthy
// filter needs, only so that a filter that ignores the cancel fails the test instead of hanging it.
constexpr auto kStuckAfter = std::chrono::seconds(60);

// What holds the filter mid-job when the signal comes.
enum class HeldBy {
  SlowPrinter,   // its output is not read, so its writes wait
  StalledInput,  // its input pipe stays open with nothing more in it
};

struct CancelCase {
  const char* what;
  std::string program;
  std::vector<std::string> args;  // after the program's name; a file argument is made by `input`
  HeldBy held_by;
  std::string input;  // the job: the file named last in args (SlowPrinter), or what is written to
                      // standard input before it stalls (StalledInput)
  std::string serverbin;  // CUPS_SERVERBIN, when not empty
  // How the output must end: the last page's cut, or nothing at all.
  bool may_print_nothing = false;
  std::function<void(const std::string& out)> check_content;
};

struct CancelledRun {
  int wait_status = -1;
  std::string out, err;
  bool stuck = false;
  bool bystander_alive = false;
};

class FilterCancel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
  }  // writes to a filter that ended fail

  std::string Path(const std::string& name) const { return dir_.dir() + "/" + name; }

  static pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     pid_t group, const std::function<void(posix_spawn_file_actions_t*)>& files) {
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    files(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, group);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
  }

  static char ProcessState(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  }

  // Reads what the filter wrote so far, up to `limit` bytes more, waiting at most `wait` for some.
  static void ReadSome(int fd, std::string& out, std::size_t limit, std::chrono::milliseconds wait,
                       bool& ended) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    std::vector<char> buffer(limit);
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) out.append(buffer.data(), static_cast<std::size_t>(n));
    if (n == 0) ended = true;
  }

  CancelledRun Cancel(const CancelCase& c) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("PPD=") && !entry.starts_with("CUPS_SERVERBIN="))
        env.emplace_back(entry);
    }
    env.push_back("PPD=" + tillkit::testing::SourceDir() + "/drivers/Windows x64/KT27C.GPD");
    if (!c.serverbin.empty()) env.push_back("CUPS_SERVERBIN=" + c.serverbin);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), c.program);
    if (c.held_by == HeldBy::SlowPrinter) WriteFile(args.back(), c.input);

    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string err_path = Path("stderr");
    const pid_t pid = Spawn(args, env, 0, [&](posix_spawn_file_actions_t* a) {
      posix_spawn_file_actions_adddup2(a, in[0], STDIN_FILENO);
      posix_spawn_file_actions_adddup2(a, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_addopen(a, STDERR_FILENO, err_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    });
    ::close(in[0]);
    ::close(out[1]);
    CancelledRun run;
    if (pid < 0) {
      ADD_FAILURE() << "cannot start " << c.program;
      ::close(in[1]);
      ::close(out[0]);
      return run;
    }
    const pid_t bystander =
        Spawn({"/bin/sleep", "600"}, env, pid, [](posix_spawn_file_actions_t* a) {
          posix_spawn_file_actions_addopen(a, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        });
    EXPECT_GT(bystander, 0);

    // Mid-job: the filter has started printing and waits on the printer, or it has taken all the
    // input there is and waits for more.
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + kStuckAfter;
    if (c.held_by == HeldBy::SlowPrinter) {
      while (run.out.empty() && !ended && std::chrono::steady_clock::now() < deadline) {
        ReadSome(out[0], run.out, 1, std::chrono::milliseconds(100), ended);
      }
    } else {
      EXPECT_EQ(::write(in[1], c.input.data(), c.input.size()),
                static_cast<ssize_t>(c.input.size()));
      for (int unread = 1; std::chrono::steady_clock::now() < deadline;) {
        ::ioctl(in[1], FIONREAD, &unread);
        ReadSome(out[0], run.out, std::size_t{64} * 1024, std::chrono::milliseconds(10), ended);
        if (unread == 0 && ProcessState(pid) == 'S') break;
      }
    }
    EXPECT_FALSE(ended) << "the job ended before it could be cancelled";
    ::kill(pid, SIGTERM);

    // The filter should now end its page and exit, with its input still open and stalled.
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ReadSome(out[0], run.out, std::size_t{64} * 1024, std::chrono::milliseconds(100), ended);
    }
    if (!ended) {
      // Stuck: as CUPS would, stop the stage before it (close the input), then the whole group.
      run.stuck = true;
      ::close(in[1]);
      in[1] = -1;
      for (int i = 0; i < 100 && !ended; ++i)
        ReadSome(out[0], run.out, std::size_t{64} * 1024, std::chrono::milliseconds(100), ended);
    }
    int bystander_status = 0;
    run.bystander_alive = bystander > 0 && ::waitpid(bystander, &bystander_status, WNOHANG) == 0;
    if (!ended) ::kill(-pid, SIGKILL);
    ::waitpid(pid, &run.wait_status, 0);
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    if (bystander > 0) {
      ::kill(bystander, SIGKILL);
      ::waitpid(bystander, &bystander_status, 0);
    }
    run.err = ReadFile(err_path);
    return run;
  }

  tillkit::testing::TempPrefix dir_;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// A receipt of `pages` long raster pages: far more output than a pipe holds.
std::string LongRasterJob(int pages) {
  return rastertotill::testing::WriteRaster(std::vector<rastertotill::testing::RasterPage>(
      pages, rastertotill::testing::ReceiptPage(576, 2400)));
}

// The first page's header and a part of its rows, and no more: an upstream filter that stalls.
std::string RasterJobStalledInPage() {
  const auto page = rastertotill::testing::RasterPage{
      .width = 576, .height = 800, .raw_color_space = std::nullopt, .ink = [](int x, int y) {
        return (x / 8 + y / 3) % 5 == 0;
      }};
  const std::string whole = rastertotill::testing::WriteRaster({page});
  return whole.substr(0, whole.size() / 2);
}

// Numbered lines of text, so that a line printed only in part shows.
std::string NumberedLines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "line " + std::to_string(100000 + i) + " of the cancelled receipt\n";
  return text;
}

// Every printed line of text is whole.
void ExpectWholeLines(const std::string& out) {
  std::size_t whole = 0;
  for (auto at = out.find("line "); at != std::string::npos; at = out.find("line ", at + 1)) {
    const auto end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line printed in part: " << out.substr(at, 60);
    EXPECT_EQ(out.substr(at + 11, end - at - 11), " of the cancelled receipt")
        << out.substr(at, end - at);
    ++whole;
  }
  EXPECT_GT(whole, 0u);
}

TEST_F(FilterCancel, BothFiltersEndThePageAndExitZeroOnSigterm) {
  // The picture route's stages stand in for CUPS's texttopdf, pdftopdf and gstoraster by passing
  // the raster job on as it is; its last stage is the real rastertotill.
  const std::string bin = Path("serverbin");
  std::filesystem::create_directories(bin + "/filter");
  for (const char* stage : {"texttopdf", "pdftopdf", "gstoraster"}) {
    WriteFile(bin + "/filter/" + stage, "#!/bin/sh\n[ -n \"$6\" ] && exec cat \"$6\"\nexec cat\n");
    ::chmod((bin + "/filter/" + stage).c_str(), 0755);
  }
  std::filesystem::create_symlink(tillkit::testing::DistDir() + "/rastertotill",
                                  bin + "/filter/rastertotill");

  const int kPages = 6;
  auto fewer_pages = [&](const std::string& out) {
    EXPECT_LT(vprinter::RenderBytes(out).cuts.size(), static_cast<std::size_t>(kPages));
  };
  const CancelCase cases[] = {
      {"rastertotill, a long job to a slow printer",
       tillkit::testing::DistDir() + "/rastertotill",
       {"7", "alice", "receipt", "1", "", Path("job.ras")},
       HeldBy::SlowPrinter,
       LongRasterJob(kPages),
       "",
       false,
       fewer_pages},
      {"rastertotill, its input stalled inside a page",
       tillkit::testing::DistDir() + "/rastertotill",
       {"7", "alice", "receipt", "1", ""},
       HeldBy::StalledInput,
       RasterJobStalledInPage(),
       "",
       false,
       nullptr},
      {"texttotill, a long text to a slow printer",
       tillkit::testing::DistDir() + "/texttotill",
       {"8", "alice", "notes", "1", "", Path("job.txt")},
       HeldBy::SlowPrinter,
       NumberedLines(40000),
       "",
       false,
       [](const std::string& out) {
         ExpectWholeLines(out);
         EXPECT_EQ(out.find("line 139999"), std::string::npos);
       }},
      {"texttotill, its input stalled",
       tillkit::testing::DistDir() + "/texttotill",
       {"8", "alice", "notes", "1", ""},
       HeldBy::StalledInput,
       NumberedLines(50),
       "",
       false,
       ExpectWholeLines},
      {"texttotill, keeping the input for its copies when it stalls",
       tillkit::testing::DistDir() + "/texttotill",
       {"8", "alice", "notes", "2", ""},
       HeldBy::StalledInput,
       NumberedLines(50),
       "",
       true,
       nullptr},
      {"texttotill, printing as a picture through a pipeline of filters",
       tillkit::testing::DistDir() + "/texttotill",
       {"9", "alice", "notes", "1", "TextPrinting=Raster", Path("picture.ras")},
       HeldBy::SlowPrinter,
       LongRasterJob(kPages),
       bin,
       false,
       fewer_pages},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CancelledRun run = Cancel(c);
    EXPECT_FALSE(run.stuck) << "the filter did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(run.wait_status)) << "ended by signal " << WTERMSIG(run.wait_status);
    EXPECT_EQ(WIFEXITED(run.wait_status) ? WEXITSTATUS(run.wait_status) : -1, 0) << run.err;
    EXPECT_EQ(Count(run.err, "ERROR:"), 0u) << run.err;
    EXPECT_TRUE(run.bystander_alive) << "a process beside the filter in its group was signalled";

    const vprinter::RenderedJob rendered = vprinter::RenderBytes(run.out);
    EXPECT_EQ(rendered.report.Text(), "") << "the output ends inside a command";
    if (c.may_print_nothing && run.out.empty()) continue;
    // The page in hand was ended: the output's last command is the cut (GS V m n).
    const auto cut = run.out.rfind("\x1dV");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(cut + 4, run.out.size()) << "something follows the last cut";
    EXPECT_FALSE(rendered.cuts.empty());
    if (c.check_content) c.check_content(run.out);
  }
}

}  // namespace
