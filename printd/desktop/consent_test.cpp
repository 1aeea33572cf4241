// SPDX-License-Identifier: Apache-2.0
// tillkit-printd-consent as the print service runs it: the built program, its answer on standard
// output, its exit codes; its dialog walked by scripts under the script host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

struct Outcome {
  int status = -1;  // the exit status, -1 when the program did not exit
  std::string out, err;
};

// The environment a test gives the program: variables set and variables removed.
struct Settings {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};

class ConsentProgram : public ::testing::Test {
 protected:
  Outcome Start(const std::vector<std::string>& args, const Settings& settings = {}) {
    const std::string out = prefix_.dir() + "/out.txt", err = prefix_.dir() + "/err.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      // The language comes from each test, never from the machine running it.
      for (const char* name : {"TILLKIT_UILANG", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
      for (const auto& name : settings.unset) ::unsetenv(name.c_str());
      for (const auto& [name, value] : settings.set) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program_.c_str())};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(program_.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  // The dialog for `origin` under a script.
  Outcome Script(const std::string& script, const std::string& origin = "https://pos.example.com",
                 const Settings& settings = {}) {
    WriteFile(prefix_.dir() + "/script.txt", script);
    return Start({"--script", prefix_.dir() + "/script.txt", origin}, settings);
  }

  tillkit::testing::TempPrefix prefix_;
  const std::string program_ = tillkit::testing::DistDir() + "/printd-consent";
};

// Each way of ending the question, and what the service is told. Only a button decides (and then the
// box counts); Esc, the close box and the clock refuse for this time only.
struct Ending {
  const char* name;
  const char* script;
  const char* transcript;  // after the window's open line
};

const Ending kEndings[] = {
    {"Block", "click 7\n", "end 100 7\nblock\n"},
    {"Block, remembered", "click 1003\nclick 7\n", "end 100 7\nblock remember\n"},
    {"Allow once it has come alive", "wait 1000\nclick 6\n", "end 100 6\nallow\n"},
    {"Allow, remembered", "click 1003\nwait 1000\nclick 6\n", "end 100 6\nallow remember\n"},
    {"the box checked and unchecked again", "click 1003\nclick 1003\nwait 1000\nclick 6\n",
     "end 100 6\nallow\n"},
    {"Enter presses the default button, Block", "click 1003\nwait 1000\nkey enter\n",
     "end 100 7\nblock remember\n"},
    {"Esc dismisses: never remembered", "click 1003\nwait 1000\nkey esc\n", "end 100 2\nblock\n"},
    {"the close box dismisses: never remembered", "click 1003\nclose\n", "end 100 2\nblock\n"},
    {"nobody answers for 60 s", "click 1003\nwait 59999\ndump 7\nwait 1\n",
     "control 7 button enabled=1 visible=1 text=\"Block\"\nend 100 32000\nblock\n"},
    {"a script that ends leaves by the close box", "", "end 100 2\nblock\n"},
};

class ConsentEndings : public ConsentProgram, public ::testing::WithParamInterface<Ending> {};

TEST_P(ConsentEndings, AnswerOnStandardOutput) {
  const Outcome run = Script(GetParam().script);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            std::string("open 100 \"tillkit-printd\"\n") + GetParam().transcript + "exit 0\n");
}

INSTANTIATE_TEST_SUITE_P(Endings, ConsentEndings, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return "ending" + std::to_string(info.index); });

// Allow is dead for its first second: a click meant for the page under the popping window, or one
// the page times, cannot allow it.
TEST_F(ConsentProgram, AllowRefusesClicksInItsFirstSecond) {
  for (const char* script : {"click 6\n", "wait 999\nclick 6\n"}) {
    const Outcome run = Script(script);
    EXPECT_EQ(run.status, 2) << script;
    EXPECT_NE(run.err.find("control 6 is disabled"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("allow"), std::string::npos) << run.out;
  }
}

TEST_F(ConsentProgram, EnglishWindow) {
  const Outcome run = Script("dump\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "open 100 \"tillkit-printd\"\n"
      "control 7 button enabled=1 visible=1 text=\"Block\"\n"
      "control 6 button enabled=0 visible=1 text=\"Allow\"\n"
      "control 1003 checkbox enabled=1 visible=1 checked=0 text=\"Remember this decision\"\n"
      "control 1001 edit enabled=1 visible=1 text=\"https://pos.example.com\"\n"
      "control 1002 static enabled=1 visible=1 text=\"wants to print to your receipt printers.\"\n"
      "end 100 2\nblock\nexit 0\n");
}

// The Chinese texts follow the kit's language setting, and the locale when there is none; other
// languages, Traditional Chinese among them, get English.
TEST_F(ConsentProgram, ChineseWhereTheLanguageIsSimplifiedChinese) {
  const std::string chinese =
      "control 7 button enabled=1 visible=1 text=\"阻止\"\n"
      "control 6 button enabled=1 visible=1 text=\"允许\"\n"
      "control 1003 checkbox enabled=1 visible=1 checked=0 text=\"记住此决定\"\n"
      "control 1001 edit enabled=1 visible=1 text=\"https://pos.example.com\"\n"
      "control 1002 static enabled=1 visible=1 text=\"想要使用您的小票打印机打印。\"\n";
  const std::string english = "text=\"Block\"";
  const std::pair<Settings, std::string> cases[] = {
      {{{{"TILLKIT_UILANG", "0x0804"}}, {}}, chinese},
      {{{{"LANG", "zh_CN.UTF-8"}}, {}}, chinese},
      {{{{"TILLKIT_UILANG", "0x1004"}}, {}}, chinese},
      {{{{"TILLKIT_UILANG", "0x0409"}, {"LANG", "zh_CN.UTF-8"}}, {}}, english},
      {{{{"LANG", "zh_TW.UTF-8"}}, {}}, english},
  };
  for (const auto& [settings, wanted] : cases) {
    const Outcome run = Script("wait 1000\ndump\nclick 6\n", "https://pos.example.com", settings);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(wanted), std::string::npos) << settings.set.front().second << "\n"
                                                       << run.out;
    EXPECT_NE(run.out.find("\nallow\nexit 0\n"), std::string::npos) << run.out;
  }
}

// An origin is text to show, whatever it holds: markup, quotes, a port, "null".
TEST_F(ConsentProgram, OriginShownAsGiven) {
  for (const char* origin :
       {"<b>x</b>", "https://a.example:8443", "null", "http://\"q\"&amp;<i>"}) {
    const Outcome run = Script("dump 1001\nclick 7\n", origin);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string quoted;
    for (const char* c = origin; *c; ++c)
      quoted += *c == '"' ? std::string("\\\"") : std::string(1, *c);
    EXPECT_EQ(run.out,
              "open 100 \"tillkit-printd\"\ncontrol 1001 edit enabled=1 visible=1 text=\"" +
                  quoted + "\"\nend 100 7\nblock\nexit 0\n");
  }
}

TEST_F(ConsentProgram, BadCommandLinesExitWithTwoAndAnswerNothing) {
  const std::vector<std::string> lines[] = {
      {},
      {"https://a.example", "https://b.example"},
      {"--script"},
      {"--script", "/dev/null"},
      {"--bogus"},
      {"-"},
      {""},
      {"https://a.example\nallow"},  // a second line would forge an answer
      {"https://a.example\t"},
      {"https://b\xC3\xA4r.example"},  // browsers send host names in their ASCII form
  };
  for (const auto& args : lines) {
    const Outcome run = Start(args, {{{"DISPLAY", ":0"}}, {}});
    EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
  }
}

// Without a desktop nobody can answer: exit 3 at once, nothing on standard output, so the service
// refuses as on a headless till. A script needs no desktop.
TEST_F(ConsentProgram, NoDesktopExitsWithThree) {
  const Settings no_desktop[] = {
      {{}, {"DISPLAY", "WAYLAND_DISPLAY"}},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}},
  };
  for (const Settings& settings : no_desktop) {
    Outcome run = Start({"https://pos.example.com"}, settings);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no desktop"), std::string::npos) << run.err;
  }
  WriteFile(prefix_.dir() + "/script.txt", "click 7\n");
  const Outcome run =
      Start({"--script", prefix_.dir() + "/script.txt", "https://pos.example.com"}, no_desktop[0]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nblock\nexit 0\n"), std::string::npos) << run.out;
}

}  // namespace
