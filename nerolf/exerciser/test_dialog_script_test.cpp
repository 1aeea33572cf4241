// SPDX-License-Identifier: Apache-2.0
// The test dialog in the real program under the script host: its start on a good device, the three
// start failures with the sample buttons disabled, the device closed with the window, a screenshot.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "opos/control/dispatch_ids.h"
#include "opos/control/pos_printer_control.h"
#include "opos/testing/device_store.h"
#include "platform/registry.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using opos::testing::AddDevice;
using opos::testing::LinkPort;
using opos::testing::TestDevice;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

const char* const kButtons[] = {"1011", "1012", "1013", "1015", "1016",
                                "1017", "1018", "1019", "1023"};

std::string DumpScript() {
  std::string script;
  for (const char* id : kButtons) script += std::string("dump ") + id + "\n";
  return script + "dump 1037\ndump 1038\ndump 1039\n";
}

// The dump of DumpScript() with the sample buttons enabled or not.
std::string Dumped(bool enabled) {
  const char* texts[] = {"Sample Print", "Logo",          "Barcode",
                         "Merchant",     "Customer",      "Print Receipt",
                         "ATM Receipt",  "Account Summ.", "DirectIO  Sample"};
  std::string out;
  for (int i = 0; i < 9; ++i) {
    out += std::string("control ") + kButtons[i] + " button enabled=" + (enabled ? "1" : "0") +
           " visible=1 text=\"" + texts[i] + "\"\n";
  }
  // The radio group shows the cut mode the dialog was made with, whatever the start gave.
  return out + "control 1037 radio enabled=1 visible=1 checked=1 text=\"Part Cut\"\n" +
         "control 1038 radio enabled=1 visible=1 checked=0 text=\"Full Cut\"\n"
         "control 1039 radio enabled=1 visible=1 checked=0 text=\"No Cut\"\n";
}

class TestDialogScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TILLKIT_WOW64", "0", 1);
    ::setenv("TILLKIT_DEVROOT", (prefix_.dir() + "/dev").c_str(), 1);
    WriteFile(paper_, "");
    LinkPort("lpt1", paper_);
    TestDevice printer;  // P1 on LPT1, which is a file
    AddDevice(printer);
    TestDevice drawer;
    drawer.ldn = "D1";
    drawer.key = "Standard_0";
    drawer.device_class = "CashDrawer";
    drawer.port = "COM2";
    AddDevice(drawer);
    TestDevice unplugged;  // COM3: no dosdevices entry, no ttyS2 in the test's /dev
    unplugged.ldn = "P3";
    unplugged.key = "KT-31_1";
    unplugged.port = "COM3";
    unplugged.dwords = {{"BaudRate", 3}, {"Parity", 0}};
    AddDevice(unplugged);
    TestDevice half;  // listed by its alias, but its device key is gone
    half.ldn = "P4";
    half.key = "KT-31_2";
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, AddDevice(half).c_str());
  }
  void TearDown() override {
    ::unsetenv("TILLKIT_WOW64");
    ::unsetenv("TILLKIT_DEVROOT");
  }
  // Runs nerolf from the distribution folder (where Bmp/Lion.bmp lies) with the script.
  std::string Run(const std::string& script, int* code) {
    WriteFile(prefix_.dir() + "/flow.txt", script);
    const std::string command = "cd '" + tillkit::testing::DistDir() + "' && TILLKIT_OPOS_TRACE='" +
                                trace_ + "' ./nerolf --script '" + prefix_.dir() + "/flow.txt' >'" +
                                prefix_.dir() + "/out.txt' 2>'" + prefix_.dir() + "/err.txt'";
    *code = std::system(command.c_str()) >> 8;
    EXPECT_EQ(ReadFile(prefix_.dir() + "/err.txt"), "");
    return ReadFile(prefix_.dir() + "/out.txt");
  }
  // The transcript between the main window's open and its end.
  std::string Flow(const std::string& script) {
    int code = -1;
    const std::string out = Run(script, &code);
    EXPECT_EQ(code, 0);
    const std::string head = "open 102 \"Dravik OPOS V2.2F\"\n", tail = "end 102 2\nexit 0\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_GE(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    return out.substr(head.size(), out.size() - head.size() - tail.size());
  }

  tillkit::testing::TempPrefix prefix_;
  std::string paper_ = prefix_.dir() + "/paper.bin";
  std::string trace_ = prefix_.dir() + "/trace.txt";
};

TEST_F(TestDialogScripts, StartsTheDeviceAndClosesItWithTheWindow) {
  EXPECT_EQ(Flow("tree P1\nclick 1013\n" + DumpScript() + "dump 1024\nclick 1039\nclose\n"),
            "open 130 \"Opos Test\"\n" + Dumped(true) +
                "control 1024 custom enabled=1 visible=1 text=\"\"\nend 130 2\n");
  EXPECT_EQ(ReadFile(trace_),
            "Open(\"P1\") = 0\n"
            "ResultCode -> 0\n"
            "ClaimDevice(500) = 0\n"
            "ResultCode -> 0\n"
            "DeviceEnabled := 1\n"
            "ResultCode -> 0\n"
            "MapMode := 4\n"
            "RecLineWidth -> 7207\n"
            "SetBitmap(1,2,\"Bmp\\\\Lion.bmp\",2402,-2) = 0\n"
            "ResultCode -> 0\n"
            "Close() = 0\n");
  EXPECT_EQ(ReadFile(paper_), std::string("\x1b@\x1b\x33\x1e"));
}

TEST_F(TestDialogScripts, StartFailuresSayWhyAndDisableTheSamples) {
  // Another process holds P1 for longer than the dialog waits.
  opos::PosPrinterControl holder;
  DISPPARAMS open{{VARIANT::String(u"P1")}}, claim{{VARIANT::Long(0)}};
  VARIANT result;
  ASSERT_EQ(holder.Invoke(opos::dispid::kOpen, DISPATCH_METHOD, open, &result), S_OK);
  ASSERT_EQ(holder.Invoke(opos::dispid::kClaimDevice, DISPATCH_METHOD, claim, &result), S_OK);
  ASSERT_EQ(result.lVal, 0);

  const struct {
    const char* select;  // the tree selection before OposTest
    const char* before;  // what the main window says meanwhile
    const char* message;
    const char* last_call;  // of the start, in the trace
  } cases[] = {
      // P4 is listed but not in the store: the main window cannot read it and keeps OposTest enabled.
      {"tree P1\ntree P4\n",
       "msgbox \"nerolf\" information ok \"invalid LDN!\"\nanswer ok (default)\n",
       "This device has not been registered, or can't use.", "Open(\"P4\") = 109"},
      {"tree D1\n", "", "This device has not been registered, or can't use.", "Open(\"D1\") = 109"},
      {"tree P1\n", "",
       "Fails to get the exclusive right for the device,Make sure the printer is connected correctly!",
       "ClaimDevice(500) = 112"},
      {"tree P3\n", "", "Now the device is disabled to use.", "DeviceEnabled := 1 = 107"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(trace_);
    EXPECT_EQ(
        Flow(std::string(c.select) + "click 1013\n" + DumpScript() + "click 1038\ndump 1038\n"),
        std::string(c.before) + "msgbox \"nerolf\" none ok \"" + c.message +
            "\"\nanswer ok (default)\nopen 130 \"Opos Test\"\n" + Dumped(false) +
            "control 1038 radio enabled=1 visible=1 checked=1 text=\"Full Cut\"\nend 130 2\n")
        << c.select;
    const std::string trace = ReadFile(trace_);
    EXPECT_NE(trace.find(std::string(c.last_call)), std::string::npos) << trace;
    EXPECT_EQ(trace.find("MapMode"), std::string::npos) << "no step after the failing one";
    EXPECT_NE(trace.find("Close() = "), std::string::npos) << "Close whatever the start gave";
  }
}

// The Qt host draws the dialog with its control (which shows nothing at run time).
TEST_F(TestDialogScripts, ShotOfTheDialog) {
  const std::string png = prefix_.dir() + "/opos-test-130.png";
  Flow("tree P1\nclick 1013\nshot " + png + "\nclose\n");
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace

namespace {

// The file box "File send" of the DirectIO sample under the script host (answers are queued before
// the click): cancelled, then answered with a file in a Chinese-named folder whose bytes, zero and
// high bytes included, reach the printer as they are.
TEST_F(TestDialogScripts, FileTransferAsksForAFile) {
  const std::string file = prefix_.dir() + "/\u6587\u4ef6/\u539f\u59cb.bin";  // 文件/原始.bin
  const std::string bytes(
      "\x1b@\0\x80\xff"
      "abc",
      8);
  std::filesystem::create_directories(prefix_.dir() + "/\u6587\u4ef6");
  WriteFile(file, bytes);
  const std::string box =
      "filebox \"Bin Files(*.bin)|*.bin|TXT Files(*.txt)|*.txt||\" \"File send\"\n";
  EXPECT_EQ(
      Flow("tree P1\nclick 1013\nfile cancel\nclick 1023\nfile " + file + "\nclick 1023\nclose\n"),
      "open 130 \"Opos Test\"\n" + box + "answer cancel\n" + box + "answer file \"" + file +
          "\"\nend 130 2\n");
  EXPECT_EQ(ReadFile(paper_), std::string("\x1b@\x1b\x33\x1e", 5) + bytes);
}

}  // namespace
