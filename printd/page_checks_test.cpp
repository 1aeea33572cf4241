// SPDX-License-Identifier: Apache-2.0
// The small decisions on what a page sends before any call is read: whose Host header is this machine,
// where the uid of a message too long to parse is; and what CUPS's printer-state-reasons tell a page.
#include <cups/ipp.h>
#include <gtest/gtest.h>

#include "printd/cups_device.h"
#include "printd/websocket_server.h"

namespace printd {
namespace {

TEST(PageChecks, OnlyThisMachinesNamesOnOurPortAreHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost:8182", true},
      {"LocalHost:8182", true},
      {"127.0.0.1:8182", true},
      {"[::1]:8182", true},
      {"localhost", true},
      {"localhost:8282", false},
      {"localhost.:8182", false},
      {"127.0.0.2:8182", false},
      {"evil.example:8182", false},
      {"localhost.evil.example:8182", false},
      {"[::1]", true},
      {"::1:8182", false},
      {"", false},
      {"localhost:08182", false},
  };
  for (const auto& [host, loopback] : cases)
    EXPECT_EQ(IsLoopbackHost(host, 8182), loopback) << host;
}

TEST(PageChecks, TheUidOfAnOversizedMessageIsFoundAtEitherEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"call":"print","uid":"a1b2c3","params":{"data":["xxxx)", "a1b2c3"},
      {R"(xxxx"]},"timestamp":1,"uid" : "zz9","position":{"x":0}})", "zz9"},
      {R"({"uid":12,"call":"x"})", ""},                               // not text
      {R"({"params":{"x":"\"uid\":\"inner"}"uid":"real"})", "real"},  // escaped quotes are no key
      {"no uid here", ""},
      {R"("uid":")" + std::string(200, 'x') + "\"", ""},  // no uid is that long
  };
  for (const auto& [text, uid] : cases) EXPECT_EQ(FindUid(text), uid) << text.substr(0, 50);
}

TEST(PageChecks, CupsReasonsBecomeTheStatusesPagesKnow) {
  struct Case {
    std::vector<std::string> reasons;
    int state;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"none"}, IPP_PSTATE_IDLE, {"OK"}},
      {{"media-empty-error"}, IPP_PSTATE_STOPPED, {"PAPER_OUT"}},
      {{"media-needed", "media-empty-error"}, IPP_PSTATE_STOPPED, {"PAPER_OUT"}},
      {{"media-low-report", "door-open-warning"},
       IPP_PSTATE_PROCESSING,
       {"PAPER_NEAR_END", "DOOR_OPEN"}},
      {{"offline-report"}, IPP_PSTATE_IDLE, {"OFFLINE"}},
      {{"paused"}, IPP_PSTATE_STOPPED, {"PAUSED"}},
      {{}, IPP_PSTATE_STOPPED, {"PAUSED"}},
      {{"toner-low-report"}, IPP_PSTATE_IDLE, {"OK"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (const PrinterStatus& status : StatusOfReasons(c.reasons, c.state, ""))
      texts.push_back(status.text);
    EXPECT_EQ(texts, c.texts) << ::testing::PrintToString(c.reasons);
  }
}

}  // namespace
}  // namespace printd
