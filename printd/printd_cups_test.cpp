// SPDX-License-Identifier: Apache-2.0
// The print service and the kit's CUPS queues, with a scheduler of the test's own: a queue is a
// printer pages find (told apart from an LDN of the same name), raw bytes reach the queue's device
// as they were sent, and the queue's state reaches a listening page.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "opos/testing/vprinter_process.h"
#include "platform/testing/paths.h"
#include "platform/testing/private_cupsd.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"
#include "printd/testing/printd_process.h"

namespace printd {
namespace {

using nlohmann::json;
using testing::RunDist;
using testing::StepOutcome;

class PrintServiceOnCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cupsd_.available()) GTEST_SKIP() << "cupsd is not installed";
    if (!testing::ClientInstalled())
      GTEST_SKIP() << "qz-tray is not installed (npm ci in printd/interop)";
    ASSERT_EQ(cupsd_.error(), "");
    tillkit::testing::WriteFile(prefix_.dir() + "/dosdevices/lpt1", "");
    const auto installed = tillkit::testing::RunCommandLine(
        "cd '" + tillkit::testing::DistDir() + "' && ./harvo install LM440-D --port LPT1: 2>&1");
    ASSERT_EQ(installed.status, 0) << installed.out << cupsd_.Log();
    // The queue's printer is a network printer: the virtual printer, through CUPS's socket backend.
    // (CUPS passes raw jobs to real devices only: to a file: device they print nothing, lp -o raw alike.)
    vprinter_ = std::make_unique<opos::testing::VprinterProcess>(
        tillkit::testing::DistDir() + "/vprinter", prefix_.dir() + "/paper");
    ASSERT_TRUE(vprinter_->started());
    const auto moved = tillkit::testing::RunCommandLine(
        "lpadmin -p LM440-D -v socket://127.0.0.1:" + std::string(std::getenv("TILLKIT_NETPORT")) +
        " 2>&1");
    ASSERT_EQ(moved.status, 0) << moved.out;
    // An LDN of the queue's name: the LDN keeps the name.
    ASSERT_EQ(RunDist("nerolf", {"add", "posprinter", "LM440-D", "COM1"}).status, 0);
    ASSERT_EQ(RunDist("printd", {"allow", "https://shop.example"}).status, 0);
    printd_ = std::make_unique<testing::PrintdProcess>(prefix_.dir() + "/printd.log");
    ASSERT_TRUE(printd_->started()) << printd_->Log();
  }

  void TearDown() override {
    printd_.reset();
    vprinter_.reset();
    ::unsetenv("TILLKIT_NETPORT");
  }

  // What the printer printed once the queue is done with its jobs.
  std::string Paper() {
    for (int i = 0; i < 300; ++i) {
      if (tillkit::testing::RunCommandLine("lpstat -o LM440-D 2>&1").out.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return vprinter_->PrintedBytes();
  }

  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::PrivateCupsd cupsd_;
  std::unique_ptr<opos::testing::VprinterProcess> vprinter_;
  std::unique_ptr<testing::PrintdProcess> printd_;
};

TEST_F(PrintServiceOnCups, AQueueIsFoundPrintsRawAndReportsItsState) {
  const json connect = {{"do", "connect"}, {"origin", "https://shop.example"}};
  auto call = [](const char* name, json args) {
    return json{{"do", "call"}, {"call", name}, {"args", args}};
  };
  auto wait = [](const char* status) {
    return json{{"do", "waitEvent"}, {"statusText", status}, {"timeoutMs", 15000}};
  };
  const std::string bytes = "\x1b@CUPS RAW JOB\n\x1dV\x01";
  const auto lines =
      testing::RunSteps(printd_->port(), 0,
                        {connect,
                         call("find", json::array()),
                         call("find", {"(cups)"}),
                         call("details", json::array()),
                         call("print", {"LM440-D (CUPS)",
                                        {{"jobName", "web receipt"}},
                                        {{{"type", "raw"},
                                          {"format", "command"},
                                          {"flavor", "hex"},
                                          {"data", "1B40 43555053 20524157 204A4F42 0A 1D5601"}}}}),
                         call("startListening", {"LM440-D (CUPS)"}),
                         wait("OK"),
                         {{"do", "shell"}, {"command", "cupsdisable -r 'cover open' LM440-D"}},
                         wait("PAUSED"),
                         {{"do", "shell"}, {"command", "cupsenable LM440-D"}},
                         wait("OK")});
  EXPECT_EQ(StepOutcome(lines, 1)["result"], json::array({"LM440-D", "LM440-D (CUPS)"}))
      << StepOutcome(lines, 1);
  EXPECT_EQ(StepOutcome(lines, 2)["result"], "LM440-D (CUPS)");
  const json details = StepOutcome(lines, 3)["result"];
  ASSERT_EQ(details.size(), 2u) << details;
  EXPECT_EQ(details[1]["kind"], "cups");
  EXPECT_EQ(details[1]["connection"].get<std::string>().rfind("socket://", 0), 0u) << details[1];
  EXPECT_EQ(StepOutcome(lines, 4)["ok"], true) << StepOutcome(lines, 4) << printd_->Log();
  for (int step = 5; step < 11; ++step)
    EXPECT_EQ(StepOutcome(lines, step)["ok"], true) << StepOutcome(lines, step);
  EXPECT_EQ(StepOutcome(lines, 8)["result"]["message"].get<std::string>().find("stopped") !=
                    std::string::npos ||
                StepOutcome(lines, 8)["result"]["message"].get<std::string>().find("cover open") !=
                    std::string::npos,
            true)
      << StepOutcome(lines, 8);
  EXPECT_EQ(opos::testing::Occurrences(Paper(), bytes), 1) << cupsd_.Log();
}

}  // namespace
}  // namespace printd
