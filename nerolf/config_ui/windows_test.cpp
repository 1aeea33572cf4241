// SPDX-License-Identifier: Apache-2.0
// nerolf's windows walked by scripts: the real program under the script host on a temporary prefix
// holding four entries, its transcript compared line by line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

struct Flow {
  const char* name;
  const char* script;
  const char* transcript;  // between the main window's open and its end
};

const Flow kFlows[] = {
    {"start-up: PosPrinter selected, panel without entry", "dump\n",
     "control 1009 tree enabled=1 visible=1 text=\"PosPrinter\"\n"
     "  \"Device\" image=4,4 expanded=1\n"
     "    \"PosPrinter\" image=0,1 expanded=0 selected=1\n"
     "      \"ComPrinter\" image=0,1 expanded=0\n"
     "      \"LptPrinter\" image=0,1 expanded=0\n"
     "      \"NetPrinter\" image=0,1 expanded=0\n"
     "    \"CashDrawer\" image=2,3 expanded=0\n"
     "      \"Drawer1\" image=2,3 expanded=0\n"
     "control 1010 button enabled=1 visible=1 text=\"Add LDN\"\n"
     "control 1011 button enabled=0 visible=1 text=\"Configure\"\n"
     "control 1012 button enabled=0 visible=1 text=\"Remove\"\n"
     "control 1013 button enabled=0 visible=1 text=\"OposTest\"\n"
     "control 1001 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "control 1030 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "control 1031 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "control 1032 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "control 1033 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "control 1028 edit enabled=0 visible=1 text=\"\"\n"
     "control 1035 ip enabled=0 visible=1 text=\"\"\n"
     "control 1000 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "control 1002 list enabled=0 visible=1 sel=-1 text=\"\"\n"},
    {"COM entry: stored positions 3 and 2 show 9600 and ODD",
     "tree ComPrinter\ndump 1028\ndump 1000\ndump 1001\ndump 1030\ndump 1031\ndump 1032\ndump 1033\ndump 1035\ndump 1002\n",
     "control 1028 edit enabled=1 visible=1 text=\"ComPrinter\"\n"
     "control 1000 list enabled=1 visible=1 sel=3 text=\"COM4\"\n"
     "control 1001 list enabled=1 visible=1 sel=3 text=\"9600\"\n"
     "control 1030 list enabled=1 visible=1 sel=0 text=\"8\"\n"
     "control 1031 list enabled=1 visible=1 sel=0 text=\"1\"\n"
     "control 1032 list enabled=1 visible=1 sel=0 text=\"DTR/DSR\"\n"
     "control 1033 list enabled=1 visible=1 sel=2 text=\"ODD\"\n"
     "control 1035 ip enabled=0 visible=1 text=\"\"\n"
     "control 1002 list enabled=0 visible=1 sel=-1 text=\"\"\n"},
    {"LPT and network entries; Configure unchanged says nothing, a COM change succeeds",
     "tree LptPrinter\ndump 1002\ndump 1000\ndump 1035\nclick 1011\n"
     "tree NetPrinter\ndump 1035\ndump 1001\nclick 1011\n"
     "tree ComPrinter\nselect 1000 0\nselect 1001 7\nclick 1011\n"
     "tree Drawer1\nselect 1000 0\nclick 1011\n"
     "tree ComPrinter\ndump 1000\ndump 1001\n",
     "control 1002 list enabled=1 visible=1 sel=1 text=\"LPT2\"\n"
     "control 1000 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "control 1035 ip enabled=0 visible=1 text=\"\"\n"
     "control 1035 ip enabled=1 visible=1 text=\"192.168.3.100\"\n"
     "control 1001 list enabled=0 visible=1 sel=-1 text=\"\"\n"
     "msgbox \"nerolf\" information ok \"Config success!\"\n"
     "answer ok (default)\n"
     "msgbox \"nerolf\" none ok \"The Port already exists,replace the port!\"\n"
     "answer ok (default)\n"
     "control 1000 list enabled=1 visible=1 sel=0 text=\"COM1\"\n"
     "control 1001 list enabled=1 visible=1 sel=7 text=\"115200\"\n"},
    {"Remove deletes the node; the neighbour, then the class node, is selected",
     "tree LptPrinter\nclick 1012\ndump 1028\ntree Drawer1\nclick 1012\ndump 1009\ndump 1012\ndump 1028\n",
     "control 1028 edit enabled=1 visible=1 text=\"NetPrinter\"\n"
     "control 1009 tree enabled=1 visible=1 text=\"CashDrawer\"\n"
     "  \"Device\" image=4,4 expanded=1\n"
     "    \"PosPrinter\" image=0,1 expanded=1\n"
     "      \"ComPrinter\" image=0,1 expanded=0\n"
     "      \"NetPrinter\" image=0,1 expanded=0\n"
     "    \"CashDrawer\" image=2,3 expanded=1 selected=1\n"
     "control 1012 button enabled=0 visible=1 text=\"Remove\"\n"
     "control 1028 edit enabled=0 visible=1 text=\"\"\n"},
    {"add dialog: defaults, port rule, class rule, the new node under CashDrawer",
     "click 1010\ndump\n"
     "select 1000 2\ndump 1035\ndump 1001\n"
     "select 1000 4\ndump 1035\ndump 1033\n"
     "select 1002 1\ndump 1003\n"
     "type 1028 Till2\nclick 1\n"
     "tree Till2\ndump 1000\ndump 1001\n",
     "open 133 \"AddLDN\"\n"
     "control 1 button enabled=1 visible=1 text=\"Setting\"\n"
     "control 2 button enabled=1 visible=1 text=\"Return\"\n"
     "control 1028 edit enabled=1 visible=1 text=\"\"\n"
     "control 1000 list enabled=1 visible=1 sel=0 text=\"NET\"\n"
     "control 1001 list enabled=0 visible=1 sel=4 text=\"19200\"\n"
     "control 1030 list enabled=0 visible=1 sel=0 text=\"8\"\n"
     "control 1031 list enabled=0 visible=1 sel=0 text=\"1\"\n"
     "control 1032 list enabled=0 visible=1 sel=0 text=\"DTR/DSR\"\n"
     "control 1033 list enabled=0 visible=1 sel=0 text=\"NONE\"\n"
     "control 1035 ip enabled=1 visible=1 text=\"\"\n"
     "control 1002 list enabled=1 visible=1 sel=0 text=\"POS Printer\"\n"
     "control 1003 list enabled=0 visible=1 sel=0 text=\"KT-31\"\n"
     "control 1035 ip enabled=0 visible=1 text=\"\"\n"
     "control 1001 list enabled=0 visible=1 sel=4 text=\"19200\"\n"
     "control 1035 ip enabled=0 visible=1 text=\"\"\n"
     "control 1033 list enabled=1 visible=1 sel=0 text=\"NONE\"\n"
     "control 1003 list enabled=0 visible=1 sel=1 text=\"Standard\"\n"
     "msgbox \"nerolf\" information ok \"Add success！\"\n"
     "answer ok (default)\n"
     "end 133 1\n"
     "control 1000 list enabled=1 visible=1 sel=0 text=\"COM1\"\n"
     "control 1001 list enabled=1 visible=1 sel=4 text=\"19200\"\n"},
    {"add dialog refusals close it; Return, Esc and the close box add nothing",
     "click 1010\nclick 1\n"
     "click 1010\ntype 1028 X\nclick 1\n"
     "click 1010\ntype 1028 comprinter\nselect 1000 1\nclick 1\n"
     "click 1010\ntype 1028 Y\nselect 1000 2\nkey enter\n"
     "click 1010\ntype 1028 Z\nclick 2\n"
     "click 1010\nkey esc\n"
     "click 1010\nclose\n"
     "tree PosPrinter\ndump 1009\n",
     "open 133 \"AddLDN\"\n"
     "msgbox \"nerolf\" information ok \"Please input the LDN！\"\n"
     "answer ok (default)\n"
     "end 133 1\n"
     "open 133 \"AddLDN\"\n"
     "msgbox \"nerolf\" information ok \"Please input the Ipaddress!\"\n"
     "answer ok (default)\n"
     "end 133 1\n"
     "open 133 \"AddLDN\"\n"
     "msgbox \"nerolf\" none ok \"The LDN already exists,replace the LDN!\"\n"
     "answer ok (default)\n"
     "end 133 1\n"
     "open 133 \"AddLDN\"\n"
     "msgbox \"nerolf\" none ok \"The Port already exists,replace the port!\"\n"
     "answer ok (default)\n"
     "end 133 1\n"
     "open 133 \"AddLDN\"\n"
     "end 133 1\n"
     "open 133 \"AddLDN\"\n"
     "end 133 1\n"
     "open 133 \"AddLDN\"\n"
     "end 133 1\n"
     "control 1009 tree enabled=1 visible=1 text=\"PosPrinter\"\n"
     "  \"Device\" image=4,4 expanded=1\n"
     "    \"PosPrinter\" image=0,1 expanded=0 selected=1\n"
     "      \"ComPrinter\" image=0,1 expanded=0\n"
     "      \"LptPrinter\" image=0,1 expanded=0\n"
     "      \"NetPrinter\" image=0,1 expanded=0\n"
     "    \"CashDrawer\" image=2,3 expanded=0\n"
     "      \"Drawer1\" image=2,3 expanded=0\n"},
    {"About box from the system menu", "syscmd 16\ndump 1\nkey enter\n",
     "open 100 \"About Nerolf\"\n"
     "control 1 button enabled=1 visible=1 text=\"确定\"\n"
     "end 100 1\n"},
};

class NerolfWindows : public ::testing::TestWithParam<Flow> {
 protected:
  void SetUp() override {
    ::setenv("TILLKIT_WOW64", "0", 1);
    nerolf_ = tillkit::testing::DistDir() + "/nerolf";
    for (const char* add :
         {"add posprinter ComPrinter COM4 9600 odd", "add posprinter LptPrinter LPT2",
          "add posprinter NetPrinter 192.168.3.100", "add cashdrawer Drawer1 COM2"})
      ASSERT_EQ(Run(std::string(add) + " >/dev/null"), 0) << add;
  }
  int Run(const std::string& args) { return std::system((nerolf_ + " " + args).c_str()) >> 8; }
  // Runs a script; the transcript, with the exit code after "exit".
  std::string RunScript(const std::string& script, int* code) {
    WriteFile(prefix_.dir() + "/flow.txt", script);
    *code = Run("--script " + prefix_.dir() + "/flow.txt >" + prefix_.dir() + "/out.txt 2>" +
                prefix_.dir() + "/err.txt");
    err_ = ReadFile(prefix_.dir() + "/err.txt");
    return ReadFile(prefix_.dir() + "/out.txt");
  }
  std::string List() {
    Run("list >" + prefix_.dir() + "/list.txt");
    return ReadFile(prefix_.dir() + "/list.txt");
  }

  tillkit::testing::TempPrefix prefix_;
  std::string nerolf_, err_;
};

TEST_P(NerolfWindows, TranscriptOfTheFlow) {
  int code = -1;
  std::string out = RunScript(GetParam().script, &code);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, std::string("open 102 \"Dravik OPOS V2.2F\"\n") + GetParam().transcript +
                     "end 102 2\nexit 0\n");
}

INSTANTIATE_TEST_SUITE_P(Flows, NerolfWindows, ::testing::ValuesIn(kFlows),
                         [](const auto& info) { return "flow" + std::to_string(info.index); });

// What the windows did reached the store: the added cash drawer, the changed port, the removed entry.
TEST_F(NerolfWindows, ChangesReachTheStore) {
  int code = -1;
  RunScript(
      "click 1010\nselect 1002 1\nselect 1000 9\nselect 1033 1\ntype 1028 Till2\nclick 1\n"
      "tree ComPrinter\nselect 1000 0\nclick 1011\ntree LptPrinter\nclick 1012\n",
      &code);
  EXPECT_EQ(code, 0) << err_;
  EXPECT_EQ(List(),
            "PosPrinter\tComPrinter\tKT-31_0\tCOM1\t9600\tODD\n"
            "PosPrinter\tNetPrinter\tKT-31_2\tIP_192.168.3.100\t-\t-\n"
            "CashDrawer\tDrawer1\tStandard_0\tCOM2\t19200\tNONE\n"
            "CashDrawer\tTill2\tStandard_1\tCOM6\t19200\tEVEN\n");
}

// A port stored by another tool outside the lists shows no selection; Configure then refuses instead
// of storing "COM0".
TEST_F(NerolfWindows, ConfigureWithoutAChosenPortIsRefused) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KT-31_0",
                    0, KEY_ALL_ACCESS, &key),
      ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Port", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM17"), 6),
            ERROR_SUCCESS);
  RegCloseKey(key);
  int code = -1;
  const std::string out = RunScript("tree ComPrinter\ndump 1000\nclick 1011\n", &code);
  EXPECT_EQ(code, 0) << err_;
  EXPECT_NE(out.find("control 1000 list enabled=1 visible=1 sel=-1 text=\"\"\n"
                     "msgbox \"nerolf\" none ok \"Config Errror\""),
            std::string::npos)
      << out;
  EXPECT_EQ(List().substr(0, 40), "PosPrinter\tComPrinter\tKT-31_0\tCOM17\t9600");
}

TEST_F(NerolfWindows, ScriptFaultsExitWithTwo) {
  int code = -1;
  std::string out = RunScript("tree PosPrinter\nclick 1012\n", &code);
  EXPECT_EQ(code, 2);
  EXPECT_NE(err_.find("flow.txt:2: control 1012 is disabled"), std::string::npos) << err_;
  RunScript("tree Nobody\n", &code);
  EXPECT_EQ(code, 2);
  EXPECT_NE(err_.find("no tree node \"Nobody\""), std::string::npos) << err_;
}

// The window stays open while another nerolf process adds an entry; the window's own add then takes
// the next free device key, and the other entry's LDN and port count as taken.
TEST_F(NerolfWindows, WindowAndAnotherProcessAddAtOnce) {
  const std::string dir = prefix_.dir();
  ASSERT_EQ(::mkfifo((dir + "/script").c_str(), 0600), 0);
  ASSERT_EQ(std::system(("(" + nerolf_ + " --script " + dir + "/script >" + dir + "/out.txt 2>" +
                         dir + "/err.txt; echo $? >" + dir + "/code.txt) &")
                            .c_str()),
            0);
  std::ofstream script(dir + "/script");  // waits for the window to open its script
  const auto await = [&](const std::string& file, const std::string& text) {
    for (int i = 0; i < 1000 && ReadFile(dir + "/" + file).find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(dir + "/" + file);
  };
  script << "dump 1012" << std::endl;
  ASSERT_NE(await("out.txt", "control 1012").find("control 1012"),
            std::string::npos);  // the store is loaded
  ASSERT_EQ(Run("add posprinter CLI1 COM1 >/dev/null"), 0);
  script << "click 1010\ntype 1028 cli1\nselect 1000 6\nclick 1\n"   // CLI1's LDN, in another case
         << "click 1010\ntype 1028 GUI1\nselect 1000 4\nclick 1\n"   // CLI1's port, COM1
         << "click 1010\ntype 1028 GUI1\nselect 1000 6\nclick 1\n";  // COM3
  script.close();
  EXPECT_EQ(await("code.txt", "\n"), "0\n") << ReadFile(dir + "/err.txt");
  const std::string out = ReadFile(dir + "/out.txt");
  EXPECT_NE(
      out.find(
          "\"The LDN already exists,replace the LDN!\"\nanswer ok (default)\nend 133 1\n"
          "open 133 \"AddLDN\"\nmsgbox \"nerolf\" none ok \"The Port already exists,replace the port!\""),
      std::string::npos)
      << out;
  EXPECT_EQ(List(),
            "PosPrinter\tComPrinter\tKT-31_0\tCOM4\t9600\tODD\n"
            "PosPrinter\tLptPrinter\tKT-31_1\tLPT2\t-\t-\n"
            "PosPrinter\tNetPrinter\tKT-31_2\tIP_192.168.3.100\t-\t-\n"
            "PosPrinter\tCLI1\tKT-31_3\tCOM1\t19200\tNONE\n"
            "PosPrinter\tGUI1\tKT-31_4\tCOM3\t19200\tNONE\n"
            "CashDrawer\tDrawer1\tStandard_0\tCOM2\t19200\tNONE\n");
}

}  // namespace
