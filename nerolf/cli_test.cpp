// SPDX-License-Identifier: Apache-2.0
// The nerolf commands, run as the real program on a temporary prefix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"

namespace {

using Outcome = tillkit::testing::CommandRun;

class NerolfCommands : public ::testing::Test {
 protected:
  Outcome Nerolf(const std::string& args) {
    const std::string command =
        "TILLKIT_WOW64=0 '" + tillkit::testing::DistDir() + "/nerolf' " + args + " 2>&1";
    return tillkit::testing::RunCommandLine(command);
  }
  tillkit::testing::TempPrefix prefix_;
};

TEST_F(NerolfCommands, AddListConfigureRemove) {
  Outcome run = Nerolf("add posprinter P1 COM1");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Add success\xEF\xBC\x81\n");
  EXPECT_EQ(Nerolf("add cashdrawer \xE9\x92\xB1\xE7\xAE\xB1 192.168.3.100").status, 0);  // 钱箱
  EXPECT_EQ(Nerolf("add posprinter P3 lpt2").status, 0);
  EXPECT_EQ(Nerolf("list").out,
            "PosPrinter\tP1\tKT-31_0\tCOM1\t19200\tNONE\n"
            "PosPrinter\tP3\tKT-31_1\tLPT2\t-\t-\n"
            "CashDrawer\t\xE9\x92\xB1\xE7\xAE\xB1\tStandard_0\tIP_192.168.3.100\t-\t-\n");

  run = Nerolf("configure P1 COM2 9600 odd");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Config success!\n");
  EXPECT_EQ(Nerolf("configure P1 COM2").status, 0);  // keeps 9600 and ODD
  const std::string listed = Nerolf("list").out;
  EXPECT_EQ(listed.substr(0, listed.find('\n')), "PosPrinter\tP1\tKT-31_0\tCOM2\t9600\tODD");
  run = Nerolf("configure P3 LPT2");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");  // unchanged: no message
  run = Nerolf("configure P3 COM5");
  EXPECT_EQ(run.status, 1);

  EXPECT_EQ(Nerolf("remove P1").status, 0);
  run = Nerolf("remove P1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Remove error!\n");
}

TEST_F(NerolfCommands, RefusalsAndUsageErrors) {
  ASSERT_EQ(Nerolf("add posprinter P1 COM1").status, 0);
  const struct {
    const char* args;
    int status;
    const char* first_line;
  } cases[] = {
      {"add cashdrawer p1 COM2", 1, "The LDN already exists,replace the LDN!"},
      {"add cashdrawer D COM1", 1, "The Port already exists,replace the port!"},
      {"add posprinter N 0.0.0.0", 1, "Please input the Ipaddress!"},
      {"configure Nobody COM3", 1, "Config Errror"},
      {"add posprinter X COM17", 2, "nerolf: bad port \"COM17\""},
      {"add printer X COM1", 2, "nerolf: bad class"},
      {"add posprinter X COM1 1234", 2, "nerolf: bad baud rate"},
      {"add posprinter X COM1 9600 mark", 2, "nerolf: bad parity"},
      {"add posprinter X LPT2 9600", 2,
       "nerolf: BAUD and PARITY belong to a serial port (COMn), not to LPT2"},
      {"add cashdrawer X 10.0.0.1 9600 none", 2, "nerolf: BAUD and PARITY belong to a serial port"},
      {"configure P1 LPT2 9600", 2, "nerolf: BAUD and PARITY belong to a serial port"},
      {"add posprinter LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL COM3", 1,
       "The LDN is too long: at most 49 bytes of GBK text (a Chinese character takes 2)!"},
      {"frobnicate", 2, "nerolf: unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Nerolf(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')).substr(0, std::string(c.first_line).size()),
              c.first_line)
        << run.out;
  }
  EXPECT_EQ(Nerolf("list").out, "PosPrinter\tP1\tKT-31_0\tCOM1\t19200\tNONE\n");
}

// Text the store's code page cannot hold is refused in one line, whatever the command.
TEST_F(NerolfCommands, TextGbkCannotHoldIsOneLine) {
  for (const char* args : {"add posprinter \xF0\x9F\x98\x80 COM3", "remove \xF0\x9F\x98\x80",
                           "print P 'file=/tmp/\xF0\x9F\x98\x80.bin'"}) {
    SCOPED_TRACE(args);
    const Outcome run = Nerolf(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(0, run.out.find(' ') + 1), "nerolf: ");
    EXPECT_NE(run.out.find("\xF0\x9F\x98\x80"), std::string::npos);
    EXPECT_NE(run.out.find("holds characters that GBK, the programs' code page, cannot hold\n"),
              std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
  // 24 Chinese characters are 48 bytes of GBK; 25 are 50.
  std::string chinese24;
  for (int i = 0; i < 24; ++i) chinese24 += "\xE4\xB8\xAD";  // 中
  EXPECT_EQ(Nerolf("add posprinter " + chinese24 + " COM1").status, 0);
  EXPECT_EQ(Nerolf("add posprinter " + chinese24 + "\xE4\xB8\xAD COM2").status, 1);
}

// LDNs holding a TAB, another control character or a backslash keep one list line each, and their
// fields stay apart. (The store refuses a line break in a name: such an add fails.)
TEST_F(NerolfCommands, ListEscapesControlCharacters) {
  ASSERT_EQ(Nerolf("add posprinter \"$(printf 'A\\tB')\" COM1").status, 0);
  ASSERT_EQ(Nerolf("add posprinter \"$(printf 'C\\033D\\\\E')\" COM2").status, 0);
  EXPECT_EQ(Nerolf("add posprinter \"$(printf 'F\\nG')\" COM3").status, 1);
  EXPECT_EQ(Nerolf("list").out,
            "PosPrinter\tA\\tB\tKT-31_0\tCOM1\t19200\tNONE\n"
            "PosPrinter\tC\\x1BD\\\\E\tKT-31_1\tCOM2\t19200\tNONE\n");
}

// `nerolf print` runs the test dialog's start, the sample and the end; until the samples print,
// what reaches the printer is the start's set-up. The printer here is a file behind LPT1.
TEST_F(NerolfCommands, PrintStartsTheDeviceAndSaysWhyItCannot) {
  const std::string paper = prefix_.dir() + "/paper.bin";
  tillkit::testing::WriteFile(paper, "");
  std::filesystem::create_directories(prefix_.dir() + "/dosdevices");
  std::filesystem::create_symlink(paper, prefix_.dir() + "/dosdevices/lpt1");
  ASSERT_EQ(Nerolf("add posprinter P1 LPT1").status, 0);
  ASSERT_EQ(Nerolf("add cashdrawer D1 LPT2").status, 0);
  ASSERT_EQ(Nerolf("add posprinter P2 COM9").status, 0);  // no ttyS8 under the empty device root
  ::setenv("TILLKIT_DEVROOT", (prefix_.dir() + "/dev").c_str(), 1);
  const struct {
    const char* args;
    int status;
    const char* out;
  } cases[] = {
      {"print P1 sample", 0, ""},
      // The data of two symbologies are refused: the sample says so, and the command fails.
      {"print P1 barcode --cut full", 1, "Can not print barcode UPC-E.\n"},
      {"print Nobody logo", 1, "This device has not been registered, or can't use.\n"},
      {"print D1 logo", 1, "This device has not been registered, or can't use.\n"},
      {"print P2 atm --cut none", 1, "Now the device is disabled to use.\n"},
      {"print P1 lottery", 2, "nerolf: bad sample \"lottery\"\n"},
      {"print P1 logo --cut half", 2, "nerolf: bad cut \"half\": expected part, full or none\n"},
      {"print P1", 2, "nerolf: print needs an LDN and a sample\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Nerolf(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.out) << run.out;
  }
  ::unsetenv("TILLKIT_DEVROOT");
  // Both samples printed on P1, each after the set-up of its own start, each with its cut.
  const std::string printed = tillkit::testing::ReadFile(paper);
  const std::string init("\x1b@\x1b\x33\x1e", 5);
  const auto barcodes = printed.find(init, 1);
  ASSERT_NE(barcodes, std::string::npos) << printed;
  EXPECT_EQ(printed.substr(0, 5), init);
  EXPECT_NE(printed.find("Q-Line Printer"), std::string::npos);
  EXPECT_EQ(printed.substr(barcodes - 3, 3), std::string("\x1dV\x01", 3))
      << "Sample Print: part cut";
  EXPECT_NE(printed.find("{A0123456789", barcodes), std::string::npos);
  EXPECT_EQ(printed.substr(printed.size() - 3), std::string("\x1dV\0", 3)) << "Barcode: full cut";
}

// The file transfer takes a path from the terminal (UTF-8), hands it to the sample in GBK as the file
// box would, and opens the file under its UTF-8 name.
TEST_F(NerolfCommands, FileTransferOpensChineseNames) {
  const std::string paper = prefix_.dir() + "/paper.bin";
  tillkit::testing::WriteFile(paper, "");
  std::filesystem::create_directories(prefix_.dir() + "/dosdevices");
  std::filesystem::create_symlink(paper, prefix_.dir() + "/dosdevices/lpt1");
  const std::string folder = prefix_.dir() + "/\u6587\u4ef6";  // 文件
  std::filesystem::create_directories(folder);
  const std::string bytes =
      "\x1b"
      "a\x01RAW\n";
  tillkit::testing::WriteFile(folder + "/\u4e57\u52a1.bin", bytes);  // 乗务.bin: 乗 is GBK 81 5C
  ASSERT_EQ(Nerolf("add posprinter P1 LPT1").status, 0);
  const Outcome run = Nerolf("print P1 'file=" + folder + "/\u4e57\u52a1.bin' --cut none");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  const std::string printed = tillkit::testing::ReadFile(paper);
  EXPECT_TRUE(printed.ends_with(bytes)) << printed;
}

// The lines of `nerolf list` as LDN -> {key name, port}; every key name appears once per class.
std::map<std::string, std::pair<std::string, std::string>> Listed(const std::string& list_out) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::istringstream lines(list_out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() == 6) out[fields[1]] = {fields[0] + "\\" + fields[2], fields[3]};
  }
  return out;
}

// Several programs adding at once: every add that reports success is listed with its own port, and
// no two LDNs share a device key.
TEST_F(NerolfCommands, ConcurrentAddsNeverShareADeviceKey) {
  constexpr int kProcesses = 4, kAdds = 12;
  std::string script;
  for (int p = 1; p <= kProcesses; ++p) {
    const char* device_class = p % 2 ? "posprinter" : "cashdrawer";
    script += "(for i in $(seq 1 " + std::to_string(kAdds) + "); do '" +
              tillkit::testing::DistDir() + "/nerolf' add " + device_class + " P" +
              std::to_string(p) + "_$i 10." + std::to_string(p) +
              ".0.$i >/dev/null || echo failed; done) & ";
  }
  const Outcome run =
      tillkit::testing::RunCommandLine("export TILLKIT_WOW64=0; " + script + "wait");
  EXPECT_EQ(run.out, "");
  const auto listed = Listed(Nerolf("list").out);
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kProcesses * kAdds));
  std::set<std::string> keys;
  for (int p = 1; p <= kProcesses; ++p) {
    for (int i = 1; i <= kAdds; ++i) {
      const std::string ldn = "P" + std::to_string(p) + "_" + std::to_string(i);
      const auto it = listed.find(ldn);
      ASSERT_NE(it, listed.end()) << ldn;
      EXPECT_EQ(it->second.second, "IP_10." + std::to_string(p) + ".0." + std::to_string(i)) << ldn;
      EXPECT_TRUE(keys.insert(it->second.first).second) << ldn << " shares " << it->second.first;
    }
  }
}

// Adds killed at any moment leave each entry whole or absent: no alias without its device key's
// values, no device key without its alias.
TEST_F(NerolfCommands, KilledAddsLeaveWholeEntriesOrNone) {
  ::setenv("TILLKIT_WOW64", "0", 1);
  ASSERT_EQ(Nerolf("list").status, 0);  // the store's keys exist before the first kill
  std::mt19937 random(13);
  const std::string program = tillkit::testing::DistDir() + "/nerolf";
  constexpr int kAdds = 24;
  for (int k = 1; k <= kAdds; ++k) {
    const std::string ldn = "K" + std::to_string(k), address = "10.9.0." + std::to_string(k);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
      ::execl(program.c_str(), "nerolf", "add", "posprinter", ldn.c_str(), address.c_str(),
              nullptr);
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::unsetenv("TILLKIT_WOW64");
  const auto listed = Listed(Nerolf("list").out);
  for (const auto& [ldn, key_and_port] : listed) {
    EXPECT_EQ(key_and_port.second, "IP_10.9.0." + ldn.substr(1)) << ldn;
  }
  HKEY printers = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter", 0,
                          KEY_READ, &printers),
            ERROR_SUCCESS);
  DWORD keys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(printers, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(printers);
  EXPECT_EQ(keys, listed.size());
  EXPECT_EQ(values, listed.size());
  std::cout << listed.size() << " of " << kAdds << " killed adds stored whole\n";
}

// An empty or cut-off hive: the message names the file and what is wrong with it.
TEST_F(NerolfCommands, UnreadableHiveSaysWhichFileAndWhy) {
  const struct {
    const char* content;
    const char* reason;
  } cases[] = {
      {"", ", line 1: the file is empty"},
      {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"x\"=\"abc", ", line 4: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    tillkit::testing::WriteFile(prefix_.hive_path(), c.content);
    const Outcome run = Nerolf("list");
    EXPECT_EQ(run.status, 1);
    const std::string expected =
        "nerolf: the OPOS store cannot be read: " + prefix_.hive_path() + c.reason;
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    EXPECT_EQ(tillkit::testing::ReadFile(prefix_.hive_path()), c.content);
  }
}

TEST_F(NerolfCommands, CorruptHiveIsNamedAndLeftAlone) {
  const std::string corrupt = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"x\"=dword:zz\n";
  tillkit::testing::WriteFile(prefix_.hive_path(), corrupt);
  Outcome run = Nerolf("list");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(prefix_.hive_path() + ", line 4: dword:"), std::string::npos) << run.out;
  run = Nerolf("add posprinter P1 COM1");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Add failed\xEF\xBC\x81"), std::string::npos) << run.out;
  EXPECT_EQ(tillkit::testing::ReadFile(prefix_.hive_path()), corrupt);
}

}  // namespace
