// SPDX-License-Identifier: Apache-2.0
// The text a page signed, written again from the parsed request: compared with what node's own
// JSON.stringify wrote and with what the client library really hashed.
#include "printd/trust/js_json.h"

#include <gtest/gtest.h>

#include "printd/trust/fixture_files.h"

namespace printd {
namespace {

using Json = nlohmann::ordered_json;

// Compares rewritten JSON with expected text from a case fixture, from recorded client sessions
// and from pairs written here. Parse keeps the members in their order, which the comparisons
// depend on, and gives a discarded value instead of throwing on damaged text. SignedText is tested
// through its hash against the recordings, and directly, where a failure shows the differing text.
Json Parse(const std::string& text) {
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

TEST(JsStringify, WritesWhatNodeWritesForEveryCase) {
  const Json cases = testing::ReadJsonFixture("js_json_cases.json");
  // With an empty list the loop would pass without testing anything.
  ASSERT_GT(cases.size(), 0u);
  for (const auto& c : cases) {
    const Json value = Parse(c.at("input"));
    // JsStringify writes a discarded value as null, so a case that did not parse must stop here,
    // before it could match an expected "null".
    ASSERT_FALSE(value.is_discarded()) << c.at("name");
    EXPECT_EQ(JsStringify(value), c.at("expected").get<std::string>())
        << c.at("name") << ": " << c.at("input");
  }
}

TEST(JsStringify, WritesTheClientsMessagesBackByteForByte) {
  for (const auto& session : testing::RecordedSessions()) {
    for (const auto& request : session.requests)
      EXPECT_EQ(JsStringify(Parse(request.text)), request.text);
  }
}

TEST(JsStringify, NestingDeeperThanAnyStackHolds) {
  const std::size_t depth = 200000;
  // An object sits inside the arrays so that both kinds of frame are used at full depth.
  const std::string text = std::string(depth, '[') + "{\"a\":1}" + std::string(depth, ']');
  const Json value = Parse(text);
  ASSERT_FALSE(value.is_discarded());
  // EXPECT_TRUE keeps a failure from printing two strings of 400,007 characters.
  EXPECT_TRUE(JsStringify(value) == text);
}

TEST(SignedText, HashesToWhatTheClientGaveThePagesSigningFunction) {
  for (const auto& session : testing::RecordedSessions()) {
    for (const auto& request : session.requests) {
      // One differing byte changes the whole hash, so the request's text is printed to help find
      // it.
      EXPECT_EQ(Sha256Hex(SignedText(Parse(request.text))), request.to_sign)
          << session.name << ": " << request.text;
    }
  }
}

TEST(SignedText, TakesCallParamsTimestampInThatOrderAndNothingElse) {
  const struct {
    const char* request;
    const char*
        signed_text;  // JSON.stringify({call: r.call, params: r.params, timestamp: r.timestamp})
  } cases[] = {
      {R"({"timestamp":5,"params":{"b":1,"a":2},"call":"print","signature":"x","uid":"u","position":{"x":0}})",
       R"({"call":"print","params":{"b":1,"a":2},"timestamp":5})"},
      // params undefined is left out; params null stays.
      {R"({"call":"getVersion","timestamp":5})", R"({"call":"getVersion","timestamp":5})"},
      {R"({"call":"printers.getDefault","params":null,"timestamp":5})",
       R"({"call":"printers.getDefault","params":null,"timestamp":5})"},
      {R"({"signature":"x"})", "{}"},
      {R"(["call","print"])", "{}"},
      {R"({"call":"print","params":[1.0,-0.0,1e21,"\u2028"],"timestamp":1.797517e12})",
       "{\"call\":\"print\",\"params\":[1,0,1e+21,\"\xe2\x80\xa8\"],\"timestamp\":1797517000000}"},
  };
  for (const auto& c : cases) EXPECT_EQ(SignedText(Parse(c.request)), c.signed_text) << c.request;
}

}  // namespace
}  // namespace printd
