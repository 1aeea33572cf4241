// SPDX-License-Identifier: Apache-2.0
// Messages as the client sends them, and what comes back for those that are not requests.
#include "printd/request.h"

#include <gtest/gtest.h>

namespace printd {
namespace {

TEST(Request, TheClientsMessagesParse) {
  std::string error, uid;
  auto call = ParseRequest(
      R"({"call":"printers.find","params":{"query":"Front"},"signature":"","signAlgorithm":"SHA1","timestamp":1765000000000,"uid":"abc123","position":{"x":0,"y":0}})",
      error, uid);
  ASSERT_TRUE(call) << error;
  EXPECT_EQ(call->kind, Request::Kind::Call);
  EXPECT_EQ(call->call, "printers.find");
  EXPECT_EQ(call->params["query"], "Front");
  EXPECT_EQ(call->uid, "abc123");

  auto certificate = ParseRequest(
      R"({"certificate":null,"timestamp":1,"uid":"u1","position":{"x":0,"y":0}})", error, uid);
  ASSERT_TRUE(certificate) << error;
  EXPECT_EQ(certificate->kind, Request::Kind::Certificate);
  EXPECT_EQ(certificate->certificate, "");

  auto ping = ParseRequest("ping", error, uid);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->kind, Request::Kind::Ping);
}

TEST(Request, WhatIsNoRequestGetsAReasonAndItsUidWhereItHasOne) {
  struct Case {
    std::string text;
    std::string error;
    std::string uid;
  };
  const Case cases[] = {
      {"{not json", "Invalid message: not JSON", ""},
      {"[1,2]", "Invalid message: not a JSON object", ""},
      {R"({"call":"printers.find"})", "Invalid message: no uid", ""},
      {R"({"uid":"u7"})", "Invalid message: no call", "u7"},
      {R"({"call":42,"uid":"u8"})", "Invalid message: the call is not text", "u8"},
      {R"({"certificate":{},"uid":"u9"})", "Invalid message: the certificate is not text", "u9"},
      {std::string(100, '[') + std::string(100, ']'),
       "Invalid message: nested deeper than 64 levels", ""},
      // Brackets inside strings are text, not nesting.
      {R"({"call":")" + std::string(100, '[') + R"(","uid":"u10"})", "", "u10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::string error, uid;
    const auto request = ParseRequest(c.text, error, uid);
    EXPECT_EQ(!request, !c.error.empty());
    if (!request) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(uid, c.uid);
  }
}

TEST(Request, RepliesAndEventsHaveTheClientsShape) {
  EXPECT_EQ(ResultReply("u1", nullptr), R"({"uid":"u1","result":null})");
  EXPECT_EQ(ErrorReply("u2", "Request blocked"), R"({"uid":"u2","error":"Request blocked"})");
  EXPECT_EQ(ErrorReply("", "Invalid message: not JSON"),
            R"({"error":"Invalid message: not JSON"})");
  // The client parses `event` as JSON text of its own.
  const Json event =
      Json::parse(PrinterEventMessage({{"printerName", "Front"}, {"statusText", "OK"}}));
  EXPECT_EQ(event["type"], "PRINTER");
  EXPECT_EQ(Json::parse(event["event"].get<std::string>())["printerName"], "Front");
  // Bytes that are not UTF-8 (a name from a GBK store) never make a reply throw.
  EXPECT_NO_THROW(ErrorReply("u3", "bad \xff name"));
}

}  // namespace
}  // namespace printd
