// SPDX-License-Identifier: Apache-2.0
// The built reg tool as an administrator uses it, on temporary prefixes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::CommandRun;
using tillkit::testing::DistDir;
using tillkit::testing::kStrace;
using tillkit::testing::ReadFile;
using tillkit::testing::RunCommandLine;
using tillkit::testing::SourceDir;
using tillkit::testing::TempPrefix;

const std::string kPrinters = "HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter";

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs reg with its arguments (quoted here) on a prefix, with standard error in the output.
CommandRun Reg(const std::string& prefix, const std::vector<std::string>& args,
               const std::string& input = "") {
  std::string line = "TILLKIT_PREFIX=" + Quote(prefix) + " " + Quote(DistDir() + "/reg");
  for (const auto& arg : args) line += " " + Quote(arg);
  if (!input.empty()) line = "printf " + Quote(input) + " | " + line;
  return RunCommandLine(line + " 2>&1");
}

std::string Fixture(const std::string& name) {
  return SourceDir() + "/platform/registry/testdata/" + name;
}

class RegTool : public ::testing::Test {
 protected:
  TempPrefix prefix_;
  std::string dir_ = prefix_.dir();
};

// A store written by Windows in either form comes in, and goes out again byte for byte.
TEST_F(RegTool, ImportThenExportGivesTheFileBack) {
  struct Case {
    const char* fixture;
    std::vector<std::string> export_switches;
  } cases[] = {{"store-5.00.reg", {"/y"}}, {"store-regedit4.reg", {"/y", "/regedit4"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::filesystem::remove_all(dir_ + "/registry");
    const CommandRun imported = Reg(dir_, {"import", Fixture(c.fixture)});
    EXPECT_EQ(imported.status, 0) << imported.out;
    EXPECT_EQ(imported.out, "The operation completed successfully.\n");
    std::vector<std::string> args = {"export", kPrinters, dir_ + "/out.reg"};
    args.insert(args.end(), c.export_switches.begin(), c.export_switches.end());
    const CommandRun exported = Reg(dir_, args);
    EXPECT_EQ(exported.status, 0) << exported.out;
    EXPECT_EQ(ReadFile(dir_ + "/out.reg"), ReadFile(Fixture(c.fixture)));
  }
}

// A script with an error anywhere changes nothing, names its line, and fails.
TEST_F(RegTool, ImportWithAnErrorChangesNothing) {
  ASSERT_EQ(Reg(dir_, {"add", "HKLM\\SOFTWARE\\Keep", "/v", "A", "/d", "1", "/f"}).status, 0);
  const std::string before = ReadFile(prefix_.hive_path());
  tillkit::testing::WriteFile(
      dir_ + "/bad.reg",
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\r\n\"A\"=\"2\"\r\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n"
      "\"B\"=dword:xyz\r\n");
  const CommandRun run = Reg(dir_, {"import", dir_ + "/bad.reg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "ERROR: " + dir_ +
                "/bad.reg, line 7: dword: needs 1 to 8 hex digits\nNothing was imported.\n");
  EXPECT_EQ(ReadFile(prefix_.hive_path()), before);

  tillkit::testing::WriteFile(dir_ + "/plain.txt", "hello\n");
  const CommandRun plain = Reg(dir_, {"import", dir_ + "/plain.txt"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.out.find("ERROR: The specified file is not a registry script."),
            std::string::npos)
      << plain.out;
  EXPECT_EQ(Reg(dir_, {"import", dir_ + "/missing.reg"}).out,
            "ERROR: Error opening the file. There may be a disk or file system error.\n");
}

// The whole import is one durable record: one fdatasync, however many values it holds.
TEST_F(RegTool, ImportIsOneDurableWrite) {
  ASSERT_EQ(Reg(dir_, {"add", "HKLM\\SOFTWARE\\First", "/f"}).status, 0);  // the hive file exists
  const std::string trace = dir_ + "/strace.txt";
  const CommandRun run = RunCommandLine(
      "TILLKIT_PREFIX=" + Quote(dir_) + " " + kStrace + "-f -e trace=fdatasync,fsync -o " + trace +
      " " + Quote(DistDir() + "/reg") + " import " + Quote(Fixture("store-5.00.reg")) + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(ReadFile(trace));
  int fdatasyncs = 0, fsyncs = 0;
  for (std::string line; std::getline(lines, line);) {
    fdatasyncs += line.find(" fdatasync(") != std::string::npos;
    fsyncs += line.find(" fsync(") != std::string::npos;
  }
  EXPECT_EQ(fdatasyncs, 1) << ReadFile(trace);
  EXPECT_EQ(fsyncs, 0) << ReadFile(trace);
}

// query, add and delete: their output, questions and exit codes.
TEST_F(RegTool, QueryAddDeleteAsOnWindows) {
  struct Step {
    std::vector<std::string> args;
    std::string input;  // answers to the questions
    int status;
    std::string out;
  } steps[] = {
      {{"add", "HKLM\\SOFTWARE\\T", "/v", "名称", "/d", "中文"},
       "",
       0,
       "The operation completed successfully.\n"},
      {{"add", "hklm\\software\\t", "/v", "N", "/t", "REG_DWORD", "/d", "0x2A"},
       "",
       0,
       "The operation completed successfully.\n"},
      {{"add", "HKLM\\SOFTWARE\\T", "/v", "M", "/t", "reg_multi_sz", "/d", "a\\0b"},
       "",
       0,
       "The operation completed successfully.\n"},
      {{"add", "HKLM\\SOFTWARE\\T", "/v", "B", "/t", "REG_BINARY", "/d", "00ff"},
       "",
       0,
       "The operation completed successfully.\n"},
      {{"add", "HKLM\\SOFTWARE\\T\\Sub", "/ve", "/d", "dflt"},
       "",
       0,
       "The operation completed successfully.\n"},
      {{"query", "HKLM\\SOFTWARE\\T"},
       "",
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\T\n    名称    REG_SZ    中文\n    N    REG_DWORD    0x2a\n"
       "    M    REG_MULTI_SZ    a\\0b\n    B    REG_BINARY    00FF\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Sub\n"},
      {{"query", "HKLM\\SOFTWARE\\T", "/s"},
       "",
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\T\n    名称    REG_SZ    中文\n    N    REG_DWORD    0x2a\n"
       "    M    REG_MULTI_SZ    a\\0b\n    B    REG_BINARY    00FF\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Sub\n"
       "    (Default)    REG_SZ    dflt\n\n"},
      {{"query", "HKLM\\SOFTWARE\\T", "/v", "n"},
       "",
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\T\n    N    REG_DWORD    0x2a\n\n"},
      {{"query", "HKLM\\SOFTWARE\\T", "/v", "Missing"},
       "",
       1,
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"query", "HKLM\\SOFTWARE\\Nowhere"},
       "",
       1,
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"query", "HKU\\x"}, "", 1, "ERROR: Invalid key name.\nType \"REG QUERY /?\" for usage.\n"},
      {{"query"}, "", 1, "ERROR: Invalid syntax.\nType \"REG QUERY /?\" for usage.\n"},
      {{"frobnicate"}, "", 1, "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n"},
      {{"add", "HKLM\\SOFTWARE\\T", "/v", "N", "/t", "REG_DWORD", "/d", "x1"},
       "",
       1,
       "ERROR: Invalid syntax. Specify valid numeric value for '/d'.\n"},
      {{"add", "HKLM\\SOFTWARE\\T", "/v", "N", "/t", "REG_DWORD", "/d", "7"},
       "n\n",
       1,
       "Value N exists, overwrite(Yes/No)? The operation was canceled by the user.\n"},
      {{"add", "HKLM\\SOFTWARE\\T", "/v", "N", "/t", "REG_DWORD", "/d", "7"},
       "yes\n",
       0,
       "Value N exists, overwrite(Yes/No)? The operation completed successfully.\n"},
      {{"add", "HKLM\\SOFTWARE\\T", "/v", "😀", "/d", "x"},
       "",
       1,
       "ERROR: \"😀\" holds a character the ANSI code page (GBK) cannot hold.\n"},
      {{"delete", "HKLM\\SOFTWARE\\T", "/v", "名称"},
       "y\n",
       0,
       "Delete the registry value 名称 (Yes/No)? The operation completed successfully.\n"},
      {{"delete", "HKLM\\SOFTWARE\\T", "/va", "/f"},
       "",
       0,
       "The operation completed successfully.\n"},
      {{"query", "HKLM\\SOFTWARE\\T"},
       "",
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\T\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Sub\n"},
      {{"delete", "HKLM\\SOFTWARE\\T"},
       "no\n",
       1,
       "Permanently delete the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\T (Yes/No)? "
       "The operation was canceled by the user.\n"},
      {{"delete", "HKLM\\SOFTWARE\\T", "/f"}, "", 0, "The operation completed successfully.\n"},
      {{"delete", "HKLM\\SOFTWARE\\T", "/f"},
       "",
       1,
       "ERROR: The system was unable to find the specified registry key or value.\n"},
  };
  for (const auto& step : steps) {
    std::string shown;
    for (const auto& arg : step.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const CommandRun run = Reg(dir_, step.args, step.input);
    EXPECT_EQ(run.status, step.status);
    EXPECT_EQ(run.out, step.out);
  }
}

// A damaged hive is named with its reason, and neither query nor import touches it.
TEST_F(RegTool, DamagedHiveIsNamed) {
  tillkit::testing::WriteFile(prefix_.hive_path(), "");
  const CommandRun query = Reg(dir_, {"query", "HKLM\\SOFTWARE"});
  EXPECT_EQ(query.status, 1);
  EXPECT_NE(query.out.find("ERROR: The configuration registry database is corrupt.\n" +
                           prefix_.hive_path() + ", line 1: the file is empty"),
            std::string::npos)
      << query.out;
  const CommandRun import = Reg(dir_, {"import", Fixture("store-regedit4.reg")});
  EXPECT_EQ(import.status, 1);
  EXPECT_NE(import.out.find("Nothing was imported."), std::string::npos) << import.out;
  EXPECT_EQ(ReadFile(prefix_.hive_path()), "");
}

// A script naming one hive and then the other.
std::string PairScript(const char* first, const char* second, const std::string& text) {
  auto section = [&](const char* root) {
    return std::string("[") + root + "\\Pair]\r\n\"V\"=\"" + text + "\"\r\n\r\n";
  };
  return "REGEDIT4\r\n\r\n" + section(first) + section(second);
}

// Two imports at once naming the hives in opposite orders never wait on each other, and each is
// applied to both hives as a whole: after every round the hives agree on who imported last.
TEST_F(RegTool, ImportsNamingHivesInOppositeOrdersNeitherDeadlockNorInterleave) {
  tillkit::testing::WriteFile(dir_ + "/a.reg", PairScript("HKEY_LOCAL_MACHINE\\SOFTWARE",
                                                          "HKEY_CURRENT_USER\\Software", "a"));
  tillkit::testing::WriteFile(dir_ + "/b.reg", PairScript("HKEY_CURRENT_USER\\Software",
                                                          "HKEY_LOCAL_MACHINE\\SOFTWARE", "b"));
  const std::string reg =
      "TILLKIT_PREFIX=" + Quote(dir_) + " timeout -s KILL 60 " + Quote(DistDir() + "/reg");
  // A pair that deadlocks is killed by timeout: exit status 137 instead of 0.
  const CommandRun rounds =
      RunCommandLine("for i in $(seq 40); do " + reg + " import " + Quote(dir_ + "/a.reg") +
                     " >/dev/null & a=$!; " + reg + " import " + Quote(dir_ + "/b.reg") +
                     " >/dev/null & b=$!; wait $a; sa=$?; wait $b; sb=$?; echo \"$sa $sb\"; " +
                     reg + " query 'HKLM\\SOFTWARE\\Pair' /v V | grep -o 'REG_SZ.*'; " + reg +
                     " query 'HKCU\\Software\\Pair' /v V | grep -o 'REG_SZ.*'; done 2>&1");
  std::istringstream lines(rounds.out);
  int round = 0;
  for (std::string statuses, machine, user;
       std::getline(lines, statuses) && std::getline(lines, machine) && std::getline(lines, user);
       ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(statuses, "0 0");
    EXPECT_EQ(machine, user);
  }
  EXPECT_EQ(round, 40) << rounds.out;
}

// An import one of whose hives cannot take its record (its change counter cannot be mapped: a FIFO
// as its lock file) fails and changes neither hive.
TEST_F(RegTool, ImportThatOneHiveRefusesChangesNeither) {
  ASSERT_EQ(Reg(dir_, {"add", "HKLM\\SOFTWARE\\Pair", "/v", "V", "/d", "old", "/f"}).status, 0);
  ASSERT_EQ(Reg(dir_, {"add", "HKCU\\Software\\Pair", "/v", "V", "/d", "old", "/f"}).status, 0);
  const std::string machine = ReadFile(dir_ + "/registry/HKLM.reg");
  const std::string user = ReadFile(dir_ + "/registry/HKCU.reg");
  std::filesystem::remove(dir_ + "/registry/HKCU.reg.lock");
  ASSERT_EQ(::mkfifo((dir_ + "/registry/HKCU.reg.lock").c_str(), 0666), 0);
  tillkit::testing::WriteFile(dir_ + "/both.reg", PairScript("HKEY_LOCAL_MACHINE\\SOFTWARE",
                                                             "HKEY_CURRENT_USER\\Software", "new"));
  const CommandRun run = Reg(dir_, {"import", dir_ + "/both.reg"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("change counter"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir_ + "/registry/HKLM.reg"), machine);
  EXPECT_EQ(ReadFile(dir_ + "/registry/HKCU.reg"), user);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/registry/commit.pending"));
}

// An import killed between the two hives' records is completed by the next writer of either hive,
// whichever it is, before that writer's own change.
TEST_F(RegTool, ImportKilledBetweenTheHivesIsCompletedByTheNextWriter) {
  struct Case {
    const char* next_writer;  // a key reg add makes next
  } cases[] = {{"HKLM\\SOFTWARE\\After"}, {"HKCU\\Software\\After"}};
  // The machine hive's part deletes V, sets it again (it goes last) and adds W: applied twice, V would
  // end up after W.
  tillkit::testing::WriteFile(
      dir_ + "/both.reg",
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Pair]\r\n\"V\"=\"new\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pair]\r\n\"V\"=-\r\n\"V\"=\"new\"\r\n\"W\"=\"w\"\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next_writer);
    std::filesystem::remove_all(dir_ + "/registry");
    ASSERT_EQ(Reg(dir_, {"add", "HKLM\\SOFTWARE\\Pair", "/v", "A", "/d", "a", "/f"}).status, 0);
    ASSERT_EQ(Reg(dir_, {"add", "HKLM\\SOFTWARE\\Pair", "/v", "V", "/d", "old", "/f"}).status, 0);
    ASSERT_EQ(Reg(dir_, {"add", "HKCU\\Software\\Pair", "/v", "V", "/d", "old", "/f"}).status, 0);
    const CommandRun killed =
        RunCommandLine("TILLKIT_TEST_KILL_BETWEEN_HIVE_COMMITS=1 TILLKIT_PREFIX=" + Quote(dir_) +
                       " " + Quote(DistDir() + "/reg") + " import " + Quote(dir_ + "/both.reg") +
                       " 2>&1; echo \"status $?\"");
    EXPECT_NE(killed.out.find("status 137"), std::string::npos) << killed.out;
    // Killed after the first hive's record: HKEY_LOCAL_MACHINE has it, HKEY_CURRENT_USER not yet.
    EXPECT_NE(ReadFile(dir_ + "/registry/HKLM.reg").find("\"V\"=\"new\""), std::string::npos);
    EXPECT_EQ(ReadFile(dir_ + "/registry/HKCU.reg").find("\"V\"=\"new\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/registry/commit.pending"));

    ASSERT_EQ(Reg(dir_, {"add", c.next_writer, "/f"}).status, 0);
    for (const char* key : {"HKLM\\SOFTWARE\\Pair", "HKCU\\Software\\Pair"}) {
      const CommandRun query = Reg(dir_, {"query", key, "/v", "V"});
      EXPECT_NE(query.out.find("REG_SZ    new"), std::string::npos) << key << ": " << query.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/registry/commit.pending"));
    EXPECT_EQ(Reg(dir_, {"query", "HKLM\\SOFTWARE\\Pair"}).out,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Pair\n    A    REG_SZ    a\n    V    REG_SZ    new\n"
              "    W    REG_SZ    w\n\n");
  }
}

// A key that cannot be read fails query /s and export with its name and the reason; neither passes
// a listing with a gap for the whole tree. (A name longer than 255 bytes, as a hive edited by hand may
// hold, is listed but cannot be opened.)
TEST_F(RegTool, UnreadableSubkeyFailsQueryAndExport) {
  const std::string long_name(300, 'x');
  tillkit::testing::WriteFile(
      prefix_.hive_path(),
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gap]\n\"V\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gap\\A]\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gap\\" +
          long_name + "]\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gap\\Z]\n\"W\"=\"2\"\n");
  const std::string error =
      "ERROR: Cannot read the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Gap\\" + long_name +
      ": The parameter is incorrect.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    bool error_shown;
  } cases[] = {
      {{"query", "HKLM\\SOFTWARE\\Gap", "/s"}, 1, true},
      {{"export", "HKLM\\SOFTWARE\\Gap", dir_ + "/gap.reg", "/y"}, 1, true},
      {{"export", "HKLM\\SOFTWARE\\Gap", dir_ + "/gap.reg", "/y", "/regedit4"}, 1, true},
      {{"query", "HKLM\\SOFTWARE\\Gap"}, 0, false},  // lists the name without opening the key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const CommandRun run = Reg(dir_, c.args);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(run.out.find(error) != std::string::npos, c.error_shown) << run.out;
    EXPECT_EQ(run.out.find("The operation completed successfully."), std::string::npos) << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/gap.reg"));
}

// A till's store moves to another prefix: nerolf lists the same entries there, Chinese LDN included.
TEST_F(RegTool, StoreMovesWithExportAndImport) {
  TempPrefix other;
  auto nerolf = [](const std::string& prefix, const std::string& args) {
    return RunCommandLine("QT_QPA_PLATFORM=offscreen TILLKIT_PREFIX=" + Quote(prefix) + " " +
                          Quote(DistDir() + "/nerolf") + " " + args + " 2>&1");
  };
  ASSERT_EQ(nerolf(dir_, "add posprinter 收银台 COM1").status, 0);
  ASSERT_EQ(nerolf(dir_, "add posprinter Front COM2 19200 even").status, 0);
  ASSERT_EQ(nerolf(dir_, "add cashdrawer 钱箱 LPT1").status, 0);
  const CommandRun listed = nerolf(dir_, "list");
  ASSERT_EQ(listed.status, 0) << listed.out;
  ASSERT_NE(listed.out.find("收银台"), std::string::npos) << listed.out;

  const CommandRun exported =
      Reg(dir_, {"export", "HKLM\\SOFTWARE\\Wow6432Node\\OLEforRetail", dir_ + "/store.reg"});
  ASSERT_EQ(exported.status, 0) << exported.out;
  const CommandRun imported = Reg(other.dir(), {"import", dir_ + "/store.reg"});
  ASSERT_EQ(imported.status, 0) << imported.out;
  EXPECT_EQ(nerolf(other.dir(), "list").out, listed.out);
}

}  // namespace
