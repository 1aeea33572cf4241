// SPDX-License-Identifier: Apache-2.0
// The trust tests' fixtures (fixtures/make_fixtures.js made them with node, openssl and the client
// library): file access and the recorded client sessions.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/testing/paths.h"

namespace printd::testing {

inline std::string FixturePath(const std::string& name) {
  return tillkit::testing::SourceDir() + "/printd/trust/fixtures/" + name;
}

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline nlohmann::ordered_json ReadJsonFixture(const std::string& name) {
  return nlohmann::ordered_json::parse(ReadFixture(name));
}

// One connection of the client library: the certificate it sent and the signed calls it made.
struct RecordedRequest {
  std::string text;     // the message as sent
  std::string to_sign;  // what the page's signing function was given
};
struct RecordedSession {
  std::string name;
  std::string certificate;
  long long now_ms;  // the page's clock when it connected
  std::vector<RecordedRequest> requests;
};

inline std::vector<RecordedSession> RecordedSessions() {
  const auto fixture = ReadJsonFixture("signed_requests.json");
  std::vector<RecordedSession> sessions;
  for (const auto& session : fixture.at("sessions")) {
    RecordedSession recorded{
        session.at("name"), session.at("certificate"), session.at("now_ms"), {}};
    for (const auto& request : session.at("requests")) {
      recorded.requests.push_back({request.at("text"), request.at("to_sign")});
    }
    sessions.push_back(std::move(recorded));
  }
  return sessions;
}

}  // namespace printd::testing
