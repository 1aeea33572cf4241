// SPDX-License-Identifier: Apache-2.0
// `nerolf apply` and `nerolf list --json`, run as the real program on a temporary prefix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"

namespace {

using Outcome = tillkit::testing::CommandRun;

// Runs the built program through the shell and checks what a user would see: the exit status, the
// printed lines, the listing and the bytes of the hive. A test usually fills the store with Add or
// a first Apply, applies a description written to till.yaml, then compares the output, the listing
// or the hive with what it expects or saved earlier. The prefix is a member, so every test starts
// on a store of its own, and two runs share state only through that directory. The last tests go
// past the helpers to count disk syncs and to kill runs at random moments.
class NerolfApply : public ::testing::Test {
 protected:
  std::string Program() const { return tillkit::testing::DistDir() + "/nerolf"; }
  // args goes to the shell as written, so callers quote paths themselves. Errors are merged into
  // the output, which lets the refusal tests search run.out for them.
  Outcome Nerolf(const std::string& args) {
    return tillkit::testing::RunCommandLine("TILLKIT_WOW64=0 '" + Program() + "' " + args +
                                            " 2>&1");
  }
  // Only standard output (a JSON document), the errors dropped.
  Outcome NerolfOut(const std::string& args) {
    return tillkit::testing::RunCommandLine("TILLKIT_WOW64=0 '" + Program() + "' " + args +
                                            " 2>/dev/null");
  }
  // Writes a description and applies it with options.
  Outcome Apply(const std::string& description, const std::string& options = "") {
    tillkit::testing::WriteFile(File(), description);
    return Nerolf("apply '" + File() + "' " + options);
  }
  std::string File() const { return prefix_.dir() + "/till.yaml"; }
  std::string Hive() const { return tillkit::testing::ReadFile(prefix_.hive_path()); }
  // ASSERT_EQ needs a function that returns void, and on failure it leaves only this function; the
  // calling test goes on.
  void Add(const std::string& args) { ASSERT_EQ(Nerolf("add " + args).status, 0) << args; }

  tillkit::testing::TempPrefix prefix_;
};

const char kShop[] =
    "devices:\n"
    "  - {class: posprinter, ldn: Front, port: COM1, baud: 19200, parity: none}\n"
    "  - {class: posprinter, ldn: Kitchen, port: 192.168.7.20}\n"
    "  - {class: cashdrawer, ldn: Drawer1, port: COM2}\n";

// Keys are numbered from 0 within each class. A network address is stored with IP_ in front, and a
// port that is not serial lists - for baud and parity. Drawer1 names no settings and gets 19200
// and NONE.
const char kShopListed[] =
    "PosPrinter\tFront\tKT-31_0\tCOM1\t19200\tNONE\n"
    "PosPrinter\tKitchen\tKT-31_1\tIP_192.168.7.20\t-\t-\n"
    "CashDrawer\tDrawer1\tStandard_0\tCOM2\t19200\tNONE\n";

// The first run adds what is missing; the second finds nothing to change and writes nothing.
TEST_F(NerolfApply, FirstRunAddsSecondChangesNothing) {
  Outcome run = Apply(kShop);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "add posprinter Front COM1 19200 none\n"
            "add posprinter Kitchen 192.168.7.20\n"
            "add cashdrawer Drawer1 COM2 19200 none\n");
  EXPECT_EQ(Nerolf("list").out, kShopListed);
  // Saved after the first run, so the comparison below concerns the second run alone.
  const std::string hive = Hive();
  run = Apply(kShop);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "nothing to change\n");
  EXPECT_EQ(Hive(), hive) << "a run with nothing to change wrote to the hive";
  // The same description as JSON is the same description.
  run = Apply(
      R"({"devices": [{"class": "posprinter", "ldn": "Front", "port": "COM1", "baud": 19200, "parity": "none"},
                               {"class": "posprinter", "ldn": "Kitchen", "port": "192.168.7.20"},
                               {"class": "cashdrawer", "ldn": "Drawer1", "port": "COM2"}]})");
  EXPECT_EQ(run.out, "nothing to change\n");
}

// Each case: the store's entries (nerolf add arguments), a description, options; the store after,
// and the lines apply printed.
TEST_F(NerolfApply, ChangesTheStoreToMatch) {
  // Two cases show the order of steps through their keys. With --exclusive, Old is removed first,
  // so New can take LPT1 and receives KT-31_0 again. When Old is removed beside Keep, Keep stays
  // KT-31_1: the remaining keys are not renumbered.
  const struct {
    const char* name;
    // One nerolf add each, run in this order, which decides the key numbers.
    std::vector<const char*> store;
    const char* description;
    const char* options;
    const char* listed;
    const char* printed;
  } cases[] = {
      {"serial settings change in place, the key stays",
       {"posprinter Front COM1"},
       "devices: [{class: posprinter, ldn: Front, port: com3, baud: 9600, parity: ODD}]",
       "",
       "PosPrinter\tFront\tKT-31_0\tCOM3\t9600\tODD\n",
       "change posprinter Front COM1 19200 none -> posprinter Front COM3 9600 odd\n"},
      {"serial settings not written are the command line's defaults",
       {"posprinter Front COM1 9600 even"},
       "devices: [{class: posprinter, ldn: Front, port: COM1}]",
       "",
       "PosPrinter\tFront\tKT-31_0\tCOM1\t19200\tNONE\n",
       "change posprinter Front COM1 9600 even -> posprinter Front COM1 19200 none\n"},
      {"a port of another kind replaces the entry, as an add writes it",
       {"posprinter Front COM1 9600 even"},
       "devices: [{class: posprinter, ldn: Front, port: 10.0.0.5}]",
       "",
       "PosPrinter\tFront\tKT-31_0\tIP_10.0.0.5\t-\t-\n",
       "replace posprinter Front COM1 9600 even -> posprinter Front 10.0.0.5\n"},
      {"another class replaces the entry under the other class key",
       {"posprinter Front COM1"},
       "devices: [{class: cashdrawer, ldn: Front, port: COM1}]",
       "",
       "CashDrawer\tFront\tStandard_0\tCOM1\t19200\tNONE\n",
       "replace posprinter Front COM1 19200 none -> cashdrawer Front COM1 19200 none\n"},
      {"entries not named stay",
       {"posprinter Old LPT1", "posprinter Front COM1"},
       "devices: [{class: posprinter, ldn: Front, port: COM1}]",
       "",
       "PosPrinter\tOld\tKT-31_0\tLPT1\t-\t-\nPosPrinter\tFront\tKT-31_1\tCOM1\t19200\tNONE\n",
       "nothing to change\n"},
      {"--exclusive removes entries not named, and their port is free for an add",
       {"posprinter Old LPT1", "cashdrawer OldDrawer COM4"},
       "devices: [{class: posprinter, ldn: New, port: LPT1}]",
       "--exclusive",
       "PosPrinter\tNew\tKT-31_0\tLPT1\t-\t-\n",
       "remove posprinter Old LPT1\nremove cashdrawer OldDrawer COM4 19200 none\nadd posprinter New LPT1\n"},
      {"state absent removes; an absent entry that is not there is no change",
       {"posprinter Old LPT1", "posprinter Keep LPT2"},
       "devices: [{ldn: old, state: absent}, {ldn: Never, state: absent}]",
       "",
       "PosPrinter\tKeep\tKT-31_1\tLPT2\t-\t-\n",
       "remove posprinter Old LPT1\n"},
      {"names match without regard to case, and a change keeps the stored spelling",
       {"posprinter Front COM1"},
       "devices: [{class: posprinter, ldn: FRONT, port: COM2}]",
       "",
       "PosPrinter\tFront\tKT-31_0\tCOM2\t19200\tNONE\n",
       "change posprinter Front COM1 19200 none -> posprinter Front COM2 19200 none\n"},
      {"a port one entry gives up is taken by another in the same run",
       {"posprinter A COM1", "posprinter B COM2"},
       "devices: [{class: posprinter, ldn: B, port: COM3}, {class: posprinter, ldn: A, port: COM2}]",
       "",
       "PosPrinter\tA\tKT-31_0\tCOM2\t19200\tNONE\nPosPrinter\tB\tKT-31_1\tCOM3\t19200\tNONE\n",
       "change posprinter B COM2 19200 none -> posprinter B COM3 19200 none\n"
       "change posprinter A COM1 19200 none -> posprinter A COM2 19200 none\n"},
      {"Chinese LDNs are stored in GBK and matched",
       {"cashdrawer \xE9\x92\xB1\xE7\xAE\xB1 COM2"},
       "devices: [{class: cashdrawer, ldn: \"\xE9\x92\xB1\xE7\xAE\xB1\", port: COM2}, "
       "{class: posprinter, ldn: \xE5\x89\x8D\xE5\x8F\xB0, port: LPT3}]",
       "",
       "PosPrinter\t\xE5\x89\x8D\xE5\x8F\xB0\tKT-31_0\tLPT3\t-\t-\n"
       "CashDrawer\t\xE9\x92\xB1\xE7\xAE\xB1\tStandard_0\tCOM2\t19200\tNONE\n",
       "add posprinter \xE5\x89\x8D\xE5\x8F\xB0 LPT3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop. The description is written by hand below and not by Apply,
    // because File() names the fixture's own directory.
    tillkit::testing::TempPrefix prefix;  // a store of its own
    for (const char* args : c.store) Add(args);
    tillkit::testing::WriteFile(prefix.dir() + "/till.yaml", c.description);
    const Outcome run = Nerolf("apply '" + prefix.dir() + "/till.yaml' " + c.options);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, c.printed);
    EXPECT_EQ(Nerolf("list").out, c.listed);
  }
}

// The optional values: named ones are set with their type, known ones not named are removed when the
// description has "values", and left as they are when it has none.
TEST_F(NerolfApply, OptionalValues) {
  Outcome run = Apply(
      "devices: [{class: posprinter, ldn: P, port: LPT1, values: {PaperWidthDots: 384, Cutter: 0, QRErrorLevel: h}}]");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "add posprinter P LPT1 PaperWidthDots=384 Cutter=0 QRErrorLevel=h\n");
  // 384 is 256 + 128, hexadecimal 180, which the hive writes with eight digits.
  EXPECT_NE(Hive().find("\"PaperWidthDots\"=dword:00000180"), std::string::npos) << Hive();
  EXPECT_NE(Hive().find("\"QRErrorLevel\"=\"h\""), std::string::npos);

  // Without a values field ValuesDiffer answers false at once, and the port is the same, so no
  // step is made.
  run = Apply("devices: [{class: posprinter, ldn: P, port: LPT1}]");
  EXPECT_EQ(run.out, "nothing to change\n") << "no values: the entry's values stay";
  // The entry holds three values and the description names one, so the sizes alone make a
  // difference. WriteValues then sets PaperWidthDots to 576 and deletes Cutter and QRErrorLevel,
  // which have rules but are not named.
  run = Apply("devices: [{class: posprinter, ldn: P, port: LPT1, values: {PaperWidthDots: 576}}]");
  EXPECT_EQ(
      run.out,
      "change posprinter P LPT1 PaperWidthDots=384 Cutter=0 QRErrorLevel=h -> posprinter P LPT1 "
      "PaperWidthDots=576\n");
  const auto listed = nlohmann::json::parse(NerolfOut("list --json").out);
  EXPECT_EQ(listed["devices"][0]["values"], nlohmann::json({{"PaperWidthDots", 576}}));
  // An empty set is not the same as no set: one stored value against none is a difference, and
  // that value is deleted.
  run = Apply("devices: [{class: posprinter, ldn: P, port: LPT1, values: {}}]");
  EXPECT_EQ(run.out, "change posprinter P LPT1 PaperWidthDots=576 -> posprinter P LPT1\n");
  EXPECT_EQ(nlohmann::json::parse(NerolfOut("list --json").out)["devices"][0]["values"],
            nlohmann::json::object());
}

// A description the command line would refuse, or that the store cannot take, fails with the kit's
// own message and leaves the hive as it was, byte for byte.
TEST_F(NerolfApply, RefusalsLeaveTheStoreAlone) {
  Add("posprinter Front COM1");
  Add("posprinter Other COM2");
  const std::string hive = Hive();
  const std::string list = Nerolf("list").out;
  // Several cases begin with a valid move of Front to COM3, so a step has been decided, or even
  // made, when the refusal comes. For D the move is already done when the add asks for COM2, which
  // Other holds, and only dropping the transaction undoes it. Front and Other asking for each
  // other's port leaves both waiting until the store's refusal ends the run.
  const struct {
    const char* description;
    const char* options;
    // 2 where the description or the arguments are malformed, 1 where a well-formed request is
    // refused.
    int status;
    // Looked for as a part of the output, since the full text can carry the path of the temporary
    // directory or further lines.
    const char* message;
  } cases[] = {
      {"devices: [{class: posprinter, ldn: Front, port: COM3}, {class: posprinter, ldn: K, port: COM17}]",
       "", 2,
       "device 2 (K): bad port \"COM17\": expected COM1-COM16, LPT1-LPT3 or an IPv4 address"},
      {"devices: [{class: posprinter, ldn: Front, port: COM3}, "
       "{class: posprinter, ldn: LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL, port: COM5}]",
       "", 1, "The LDN is too long: at most 49 bytes of GBK text (a Chinese character takes 2)!"},
      {"devices: [{class: posprinter, ldn: Front, port: COM3}, {class: cashdrawer, ldn: D, port: COM2}]",
       "", 1, "nerolf: D: The Port already exists,replace the port!"},
      {"devices: [{class: posprinter, ldn: Front, port: COM2}, {class: posprinter, ldn: Other, port: COM1}]",
       "", 1, "The Port already exists,replace the port!"},
      {"devices: [{class: posprinter, ldn: N, port: 0.0.0.0}]", "", 1,
       "Please input the Ipaddress!"},
      {"devices: [{class: posprinter, ldn: N, port: LPT1, baud: 9600}]", "", 2,
       "baud and parity belong to a serial port (COMn), not to LPT1"},
      {"devices: [{class: posprinter, ldn: N, port: COM3, baud: 1234}]", "", 2,
       "bad baud rate \"1234\""},
      {"devices: [{class: printer, ldn: N, port: COM3}]", "", 2, "bad class \"printer\""},
      {"devices: [{class: posprinter, ldn: N, port: COM3}, {class: posprinter, ldn: n, port: COM4}]",
       "", 2, "device 2 (n): the LDN is named already by device 1"},
      {"devices: [{class: posprinter, ldn: N, port: COM3, values: {DrawerPin: 3}}]", "", 2,
       "\"DrawerPin\" is 3; it must be 2 or 5"},
      {"devices: [{class: posprinter, ldn: N, port: COM3, values: {Width: 3}}]", "", 2,
       "unknown device value \"Width\""},
      {"devices: [{class: posprinter, ldn: N, port: COM3, speed: 3}]", "", 2,
       "unknown field \"speed\""},
      {"devices: [{class: posprinter, ldn: \"\xF0\x9F\x98\x80\", port: COM3}]", "", 1,
       "holds characters that GBK, the programs' code page, cannot hold"},
      {"devices: [{class: posprinter, ldn: N", "", 2, "not YAML or JSON: line 1"},
      {"printers: []", "", 2, "unknown field \"printers\" (known: devices)"},
      {"devices: [{class: posprinter, ldn: N, port: COM3}]", "--frobnicate", 2,
       "apply: unknown argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const Outcome run = Apply(c.description, c.options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    // Checked after each case, because the next one relies on Front and Other being where they
    // started.
    EXPECT_EQ(Hive(), hive);
  }
  EXPECT_EQ(Nerolf("list").out, list);
}

// --check makes the same decisions (refusals included) and drops them; --diff shows each entry
// before and after.
TEST_F(NerolfApply, CheckAndDiff) {
  Add("posprinter Front COM1");
  const std::string hive = Hive();
  Outcome run = Apply(
      "devices: [{class: posprinter, ldn: Front, port: COM2}, {class: cashdrawer, ldn: D, port: LPT1}]",
      "--check --diff");
  EXPECT_EQ(run.status, 0);
  // A change prints both a - and a + line; the add has no state before it, so it gets only the +.
  EXPECT_EQ(run.out,
            "change posprinter Front COM1 19200 none -> posprinter Front COM2 19200 none\n"
            "- posprinter Front COM1 19200 none\n"
            "+ posprinter Front COM2 19200 none\n"
            "add cashdrawer D LPT1\n"
            "+ cashdrawer D LPT1\n"
            "check: nothing was changed\n");
  EXPECT_EQ(Hive(), hive);
  // Front still holds COM1 because the check run above stored nothing; had its move to COM2 gone
  // through, this add would find the port free.
  run = Apply("devices: [{class: cashdrawer, ldn: D, port: COM1}]", "--check");
  EXPECT_EQ(run.status, 1) << "the port clash is found in check mode too";
  EXPECT_NE(run.out.find("The Port already exists"), std::string::npos) << run.out;
  EXPECT_EQ(Hive(), hive);
}

// The JSON of list and apply: fields named as documented; a listing applied as a description changes
// nothing.
TEST_F(NerolfApply, JsonListingAndReport) {
  // The escape is undone in two stages: C++ leaves a backslash and a t in the text, and YAML turns
  // them into one tab, so the LDN holds a real tab character.
  ASSERT_EQ(
      Apply(
          std::string(kShop) +
          "  - {class: posprinter, ldn: \"Tab\\there\", port: LPT2, values: {Model: KT-27, LineChars: 32}}\n")
          .status,
      0);
  const Outcome listed = NerolfOut("list --json");
  ASSERT_EQ(listed.status, 0);
  const auto document = nlohmann::json::parse(listed.out);
  ASSERT_EQ(document["devices"].size(), 4u);
  EXPECT_EQ(document["devices"][0],
            nlohmann::json::parse(R"({"class": "posprinter", "ldn": "Front", "key": "KT-31_0",
      "port": "COM1", "stored_port": "COM1", "baud": 19200, "parity": "none", "values": {}})"));
  EXPECT_EQ(document["devices"][1]["port"], "192.168.7.20");
  EXPECT_EQ(document["devices"][1]["stored_port"], "IP_192.168.7.20");
  // A port without serial settings gives null here, where the plain listing prints -.
  EXPECT_EQ(document["devices"][1]["baud"], nullptr);
  EXPECT_EQ(document["devices"][2]["ldn"], "Tab\there");  // printers first, then drawers
  EXPECT_EQ(document["devices"][2]["values"],
            nlohmann::json::parse(R"({"Model": "KT-27", "LineChars": 32})"));

  // The listing carries key and stored_port fields and null bauds, so this also shows that a
  // description may hold them, although an unknown field such as speed is refused.
  tillkit::testing::WriteFile(File(), listed.out);
  // With --exclusive an entry missing from the listing would be removed, so no change means that
  // all four are named.
  EXPECT_EQ(Nerolf("apply '" + File() + "' --exclusive").out, "nothing to change\n");

  // Only Front is named, so Kitchen, the entry with the tab and Drawer1 go and Front changes port:
  // four changes, with one entry left.
  const Outcome report =
      Apply("devices: [{class: posprinter, ldn: Front, port: COM5}]", "--json --exclusive");
  ASSERT_EQ(report.status, 0) << report.out;
  const auto changes = nlohmann::json::parse(report.out);
  EXPECT_EQ(changes["changed"], true);
  EXPECT_EQ(changes["check"], false);
  ASSERT_EQ(changes["changes"].size(), 4u);
  EXPECT_EQ(changes["changes"][0]["action"], "remove");  // in the order they were made
  EXPECT_EQ(changes["changes"][0]["after"], nullptr);
  // Front was decided first and still comes last, because removals rank before changes in the
  // report.
  EXPECT_EQ(changes["changes"][3]["action"], "change");
  EXPECT_EQ(changes["changes"][3]["before"]["port"], "COM1");
  EXPECT_EQ(changes["changes"][3]["after"]["port"], "COM5");
  EXPECT_EQ(changes["before"].size(), 4u);
  EXPECT_EQ(changes["after"].size(), 1u);
  // File() now holds the description with COM5 that Apply wrote above, no longer the listing.
  const auto again =
      nlohmann::json::parse(NerolfOut("apply '" + File() + "' --json --exclusive").out);
  EXPECT_EQ(again["changed"], false);
  EXPECT_EQ(again["changes"], nlohmann::json::array());
}

// The calls of a system call in strace's summary ("  0.00  0.000000  0  1  fdatasync").
int Calls(const std::string& summary, const std::string& name) {
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    // For the sample line above, the words are 0.00, 0.000000, 0, 1 and fdatasync, so words[3] is
    // the count, 1. An errors column, when there is one, comes after the count and does not move
    // it.
    if (words.size() >= 5 && words.back() == name) return std::stoi(words[3]);
  }
  // The summary has no line for a call that was not made.
  return 0;
}

// However many entries change, the run reaches the disk once.
TEST_F(NerolfApply, OneDiskSyncForTheWholeRun) {
  Add("posprinter Old LPT1");
  std::string description = "devices:\n";
  // Each entry gets an address of its own, so no add can clash with another over its port.
  for (int i = 1; i <= 20; ++i) {
    description += "  - {class: posprinter, ldn: P" + std::to_string(i) + ", port: 10.0.1." +
                   std::to_string(i) + ", values: {PaperWidthDots: 384}}\n";
  }
  tillkit::testing::WriteFile(File(), description);
  // strace writes its summary to standard error, so errors are sent to the captured output first
  // and only then is standard output dropped; the other way round would lose both. With -f,
  // threads and child processes count too.
  const Outcome run =
      tillkit::testing::RunCommandLine(std::string("TILLKIT_WOW64=0 ") + tillkit::testing::kStrace +
                                       "-f -c -e trace=fdatasync,fsync '" + Program() +
                                       "' apply '" + File() + "' --exclusive 2>&1 >/dev/null");
  ASSERT_EQ(run.status, 0) << run.out;
  // Twenty adds with a value each and one removal, all stored by the single Commit.
  EXPECT_EQ(Calls(run.out, "fdatasync"), 1) << run.out;
  EXPECT_EQ(Calls(run.out, "fsync"), 0) << run.out;
  // Shows that the changes were really made, so the count is not that of an idle run.
  EXPECT_EQ(Nerolf("list").out.find("Old"), std::string::npos);
}

// An apply killed at any moment leaves the store as it was before or as the description says, never
// between.
TEST_F(NerolfApply, KilledRunsLeaveTheStoreBeforeOrAfter) {
  Add("posprinter Old LPT1");
  std::string description = "devices:\n";
  for (int i = 1; i <= 30; ++i) {
    description += "  - {class: cashdrawer, ldn: D" + std::to_string(i) + ", port: 10.0.2." +
                   std::to_string(i) + "}\n";
  }
  tillkit::testing::WriteFile(File(), description);
  const std::string before = Nerolf("list").out;
  // Shows that the description is acceptable. Without this, a run refused every time would look
  // just like one killed before its commit.
  ASSERT_EQ(Nerolf("apply '" + File() + "' --exclusive --check").status, 0);
  std::mt19937 random(7);
  int whole = 0;
  for (int k = 0; k < 12; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child leaves through _exit, which skips the exit handlers and unwritten buffers copied
      // from the test process.
      if (::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
      ::setenv("TILLKIT_WOW64", "0", 1);
      ::execl(Program().c_str(), "nerolf", "apply", File().c_str(), "--exclusive", nullptr);
      ::_exit(127);
    }
    // Waits 0 to 39999 microseconds, so the kill can fall before the program starts, during its
    // work or after its end. The waitpid below makes sure that the process is gone before the
    // store is read.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string now = Nerolf("list").out;
    if (now == before) continue;
    ++whole;
    // Thirty drawers and no Old is the described store; a half-made one would have another count
    // or still list Old.
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 30) << now;
    EXPECT_EQ(now.find("Old"), std::string::npos) << now;
    break;  // once applied, later runs find nothing to change
  }
  // Both outcomes pass, as timing decides which one occurs; the printed line tells which it was.
  std::cout << (whole ? "a killed run was stored whole\n"
                      : "every killed run left the store as it was\n");
}

}  // namespace
