// SPDX-License-Identifier: Apache-2.0
// The built filter, run as CUPS runs it: arguments, the PPD variable, raster on standard input or in
// a file, ESC/POS on standard output and CUPS messages on standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"
#include "raster_test_pages.h"
#include "opos/vprinter/render.h"

// Runs the built filter as a child process and checks its exit status, its output and its
// messages. The fixture gives each test a temporary directory; Filter writes the input there,
// starts the program with its three standard streams tied to files in that directory, waits for it
// to end and reads the results back. Tests put their job files and descriptions in the same
// directory before calling it.
extern char** environ;

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

struct Outcome {
  // Stays -1 when the program could not be started, which no expected status matches.
  int status = -1;
  std::string out, err;
};

class FilterProgram : public ::testing::Test {
 protected:
  FilterProgram() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rastertotill-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a string of its own that it may write to.
    dir_ = ::mkdtemp(pattern.data());
  }
  ~FilterProgram() override {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the filter with the arguments after its name, standard input from `input`, and PPD set to
  // `ppd` (unset when null).
  Outcome Filter(std::vector<std::string> args, const std::string& input, const char* ppd) {
    // Input and output go through files instead of pipes, so the filter cannot block on a full
    // pipe while the test is waiting for it to end.
    WriteFile(Path("stdin"), input);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      // A PPD variable in the tester's own environment is left out, so that a null ppd really
      // means unset.
      if (std::string_view(*e).starts_with("PPD=")) continue;
      env_text.emplace_back(*e);
    }
    if (ppd) env_text.push_back(std::string("PPD=") + ppd);
    args.insert(args.begin(), tillkit::testing::DistDir() + "/rastertotill");
    // These arrays point into the strings of args and env_text, so they are filled only once both
    // vectors are complete; adding a string later could move the others and leave the pointers
    // dangling. Both must end with a null pointer.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, Path("stdin").c_str(), O_RDONLY, 0);
    // Truncating matters because one test calls Filter several times, and output of an earlier run
    // must not remain behind a shorter one.
    posix_spawn_file_actions_addopen(&actions, 1, Path("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, Path("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      // A death by signal becomes 128 plus its number, as in a shell: a segmentation fault (11)
      // reads as 139 and cannot pass for the filter's own 0 or 1.
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(Path("stdout"));
    run.err = ReadFile(Path("stderr"));
    return run;
  }

  std::string dir_;
};

// Job id, user, title, copies and options, in the order CUPS passes them; a file name may follow
// as the sixth argument.
const std::vector<std::string> kJobArgs = {"7", "alice", "receipt", "1", ""};

rastertotill::testing::RasterPage Page(unsigned cut_media) {
  return {.width = 576, .height = 120, .cut_media = cut_media, .ink = [](int x, int y) {
            return y < 80 && x < 300;
          }};
}

TEST_F(FilterProgram, PrintsRasterFromStandardInputOrAFileWithOrWithoutDescription) {
  const std::string raster = rastertotill::testing::WriteRaster({Page(4), Page(4)});
  WriteFile(Path("job.ras"), raster);
  // Neither description sets a default cut, so with a cutter the page headers' 4 decides and both
  // pages are cut; without one the same headers give none.
  WriteFile(Path("cutter.ppd"),
            "*PPD-Adobe: \"4.3\"\n*TillDotsPerLine: \"576\"\n*TillCutter: True\n");
  WriteFile(Path("tearbar.ppd"), "*PPD-Adobe: \"4.3\"\n*TillCutter: False\n");
  struct Case {
    const char* what;
    bool from_file;
    const char* ppd;
    std::size_t cuts;
    const char* note;
  } cases[] = {
      {"standard input, cutter", false, "cutter.ppd", 2, ""},
      {"a file named after the options, cutter", true, "cutter.ppd", 2, ""},
      {"a model without cutter", false, "tearbar.ppd", 0, ""},
      {"no PPD variable: the header's cut", false, nullptr, 2, ""},
      {"a PPD that cannot be read", false, "missing.ppd", 2,
       "WARNING: rastertotill: cannot read the printer description"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = kJobArgs;
    if (c.from_file) args.push_back(Path("job.ras"));
    // Kept in a variable so that the pointer handed to Filter stays valid during the call.
    const std::string ppd = c.ppd ? Path(c.ppd) : "";
    const Outcome run = Filter(args, c.from_file ? "" : raster, c.ppd ? ppd.c_str() : nullptr);
    EXPECT_EQ(run.status, 0) << run.err;
    // The page reports must stand next to each other and in order, with no other message between
    // them.
    EXPECT_NE(run.err.find("PAGE: 1 1\nPAGE: 2 1\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    // ESC @, the printer reset, opens the job.
    EXPECT_EQ(run.out.substr(0, 2), "\x1b@");
    EXPECT_NE(run.out.find("\x1dv0"), std::string::npos);
    EXPECT_EQ(vprinter::RenderBytes(run.out).cuts.size(), c.cuts);
  }
}

TEST_F(FilterProgram, RefusesWhatIsNoJobWithAClearMessage) {
  // A job without a single byte is no failure: the filter says so and exits 0. Bytes that are not
  // raster, a missing file and missing arguments exit 1.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* message;
  } cases[] = {
      {"too few arguments", {"7", "alice"}, "", 1, "Usage: "},
      {"a file that is not there",
       {"7", "alice", "t", "1", "", Path("none.ras")},
       "",
       1,
       "ERROR: rastertotill: cannot open "},
      {"input that is not raster", kJobArgs, "%PDF-1.4\n...", 1,
       "ERROR: rastertotill: the input is not CUPS raster"},
      {"an empty job", kJobArgs, "", 0, "INFO: rastertotill: the job holds no pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = Filter(c.args, c.input, nullptr);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // In none of these cases may anything reach the printer, not even a reset.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
