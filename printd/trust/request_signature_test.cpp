// SPDX-License-Identifier: Apache-2.0
// Requests signed by the client library the way its documentation shows for node, checked against a
// trust store in a temporary prefix: the ones a trusted site made pass, every kind of tampering,
// replay and untrusted or unfit certificate is refused with its own reason.
#include "printd/trust/request_signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>

#include "platform/testing/temp_prefix.h"
#include "printd/trust/base64.h"
#include "printd/trust/fixture_files.h"

namespace printd {

// Puts requests from recorded sessions through CheckRequestSignature against a TrustStore in a
// temporary directory, and literal strings through DecodeBase64. The fixture trusts ca.crt before
// each test body. A test then either replays a recorded request at its own timestamp, or changes
// the request, the certificate, the clock or the store and compares the RequestCheck that comes
// back. PrintTo stands in the enum's own namespace because GoogleTest finds it by
// argument-dependent lookup; a failed comparison then prints the sentence from Explain instead of
// a number.
void PrintTo(RequestCheck check, std::ostream* out) { *out << Explain(check); }

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;
using std::chrono::minutes;
using Clock = std::chrono::system_clock;

// Takes milliseconds since the epoch, the unit of a request's timestamp, so a test can use a
// recorded timestamp directly as the clock.
Clock::time_point At(long long ms) { return Clock::time_point(milliseconds(ms)); }

// The sessions are loaded once and live until the program ends, so the returned reference stays
// valid. An unknown name leaves nothing to refer to: the failure is recorded first, to show the
// name, and then the run aborts.
const testing::RecordedSession& Session(const std::string& name) {
  static const std::vector<testing::RecordedSession> sessions = testing::RecordedSessions();
  for (const auto& session : sessions) {
    if (session.name == name) return session;
  }
  ADD_FAILURE() << "no recorded session " << name;
  std::abort();
}

// These strings are lookup keys: each must equal the name of a recorded session exactly, or
// Session aborts the run.
const char kSha1[] = "SHA1, the client default";
const char kSha256Chain[] = "SHA256, the site certificate with its CA";
const char kSha512[] = "SHA512, a call without parameters";
const char kLowerCase[] = "sha256 as the page wrote it";
const char kStranger[] = "a self-signed stranger";
const char kExpired[] = "a certificate two days after it expired";
const char kPreSigned[] = "pre-signed, no algorithm named";

// GoogleTest builds a new fixture for each test, so a certificate added or removed in one test
// does not reach the next.
class RequestSignature : public ::testing::Test {
 protected:
  RequestSignature() : store_(prefix_.dir() + "/printd") { Trust("ca.crt"); }

  // ASSERT_TRUE contains a plain return, so it needs a function returning void and could not stand
  // in the constructor itself. When a test body calls this helper, a failure leaves the helper
  // only.
  void Trust(const std::string& fixture) {
    std::string error;
    ASSERT_TRUE(store_.AddCertificateFile(testing::FixturePath(fixture), nullptr, error)) << error;
  }
  void Distrust(const std::string& which) {
    std::string error;
    ASSERT_TRUE(store_.RemoveCertificate(which, nullptr, error)) << error;
  }

  // The clock is set to the request's own timestamp, so the time window cannot be the cause of a
  // refusal, and the certificate's dates are judged as of the signing, whatever the day the test
  // runs.
  RequestCheck Check(const std::string& session_name, std::size_t index = 0) {
    const auto& session = Session(session_name);
    const Json request = Json::parse(session.requests.at(index).text);
    return CheckRequestSignature(PageCertificate(session.certificate), request,
                                 At(request.at("timestamp")), store_);
  }

  // Must be declared before store_, which is constructed from its directory.
  tillkit::testing::TempPrefix prefix_;
  TrustStore store_;
};

TEST_F(RequestSignature, AcceptsWhatATrustedSiteSignedWithEachAlgorithm) {
  for (const char* name : {kSha1, kSha256Chain, kSha512, kLowerCase, kPreSigned}) {
    const auto& session = Session(name);
    // Without this, a session with no requests would pass the loop below with nothing checked.
    ASSERT_FALSE(session.requests.empty()) << name;
    for (std::size_t i = 0; i < session.requests.size(); ++i) {
      EXPECT_EQ(Check(name, i), RequestCheck::kAccepted)
          << name << ": " << session.requests[i].text;
    }
  }
}

TEST_F(RequestSignature, RefusesTamperingAndReplay) {
  const auto& session = Session(kSha256Chain);
  const Json original = Json::parse(session.requests.at(0).text);
  const long long signed_at = original.at("timestamp");
  const struct {
    const char* what;
    // Edits a fresh copy of the recorded request; an empty lambda leaves it as signed, for the
    // cases where only the clock differs.
    std::function<void(Json&)> change;
    // The clock given to the check. 16 minutes are 16 * 60 * 1000 = 960000 ms, outside the window;
    // exactly 15 minutes, 900000 ms, are still accepted on both sides, so the limits belong to the
    // window.
    long long now_ms;
    RequestCheck expected;
  } cases[] = {
      {"one byte of the signature changed",
       [](Json& r) {
         // The change is made on the decoded bytes and encoded again, so the text remains proper
         // base64 and the check gets as far as the signature instead of stopping at kBadBase64.
         std::string bytes = *DecodeBase64(r["signature"].get<std::string>());
         bytes[bytes.size() / 2] ^= 0x01;
         // Four characters for each group of three bytes begun: 256 bytes give 4 * (258 / 3) =
         // 344. EVP_EncodeBlock also writes a closing NUL, which falls on the string's own
         // terminator.
         std::string text(4 * ((bytes.size() + 2) / 3), '\0');
         EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                         reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<int>(bytes.size()));
         r["signature"] = text;
       },
       signed_at, RequestCheck::kSignatureMismatch},
      {"another printer named in the params",
       [](Json& r) { r["params"]["printer"]["name"] = "Office"; }, signed_at,
       RequestCheck::kSignatureMismatch},
      {"another call", [](Json& r) { r["call"] = "printers.find"; }, signed_at,
       RequestCheck::kSignatureMismatch},
      {"the timestamp moved by 1 ms", [&](Json& r) { r["timestamp"] = signed_at + 1; },
       signed_at + 1, RequestCheck::kSignatureMismatch},
      {"another digest named", [](Json& r) { r["signAlgorithm"] = "SHA512"; }, signed_at,
       RequestCheck::kSignatureMismatch},
      {"no digest named (SHA1 then)", [](Json& r) { r.erase("signAlgorithm"); }, signed_at,
       RequestCheck::kSignatureMismatch},
      {"an unknown digest", [](Json& r) { r["signAlgorithm"] = "MD5"; }, signed_at,
       RequestCheck::kUnknownAlgorithm},
      {"a digest that is no name", [](Json& r) { r["signAlgorithm"] = 256; }, signed_at,
       RequestCheck::kUnknownAlgorithm},
      {"the signature the client sends when the page signed nothing",
       [](Json& r) { r["signature"] = ""; }, signed_at, RequestCheck::kNotSigned},
      {"no signature", [](Json& r) { r.erase("signature"); }, signed_at, RequestCheck::kNotSigned},
      {"a signature that is not base64", [](Json& r) { r["signature"] = "not base64!"; }, signed_at,
       RequestCheck::kBadBase64},
      {"no timestamp", [](Json& r) { r.erase("timestamp"); }, signed_at,
       RequestCheck::kNoTimestamp},
      {"a timestamp that is text", [&](Json& r) { r["timestamp"] = std::to_string(signed_at); },
       signed_at, RequestCheck::kNoTimestamp},
      {"signed 16 minutes ago", [](Json&) {}, signed_at + 16LL * 60 * 1000,
       RequestCheck::kTimestampTooOld},
      {"signed 16 minutes ahead", [](Json&) {}, signed_at - 16LL * 60 * 1000,
       RequestCheck::kTimestampInFuture},
      {"signed 15 minutes ago", [](Json&) {}, signed_at + 15LL * 60 * 1000,
       RequestCheck::kAccepted},
      {"signed 15 minutes ahead", [](Json&) {}, signed_at - 15LL * 60 * 1000,
       RequestCheck::kAccepted},
      {"members the signature does not cover changed",
       [](Json& r) {
         r["uid"] = "other";
         r["position"] = nullptr;
       },
       signed_at, RequestCheck::kAccepted},
  };
  const PageCertificate page(session.certificate);
  for (const auto& c : cases) {
    // A new copy each time, so that one case's change does not carry over into the next.
    Json request = original;
    c.change(request);
    EXPECT_EQ(CheckRequestSignature(page, request, At(c.now_ms), store_), c.expected) << c.what;
  }
}

TEST_F(RequestSignature, RefusesCertificatesThatAreMissingUnfitOrUntrusted) {
  // One properly signed request serves every case in the table. The certificate is judged before
  // the signature, so the refusals come from the certificate, and the last case shows that the
  // same request passes with the right one.
  const Json request = Json::parse(Session(kSha1).requests.at(0).text);
  const auto signed_at = At(request.at("timestamp"));
  const std::string site = testing::ReadFixture("site.crt");
  // The 64 characters after the first line end: in a PEM file, one line of the body, which decodes
  // to 48 bytes. The block made from it is well-formed on the outside but holds only a piece of a
  // certificate.
  const std::string pem_body = site.substr(site.find('\n') + 1, 64);
  const struct {
    const char* what;
    std::string certificate;
    Clock::time_point now;
    RequestCheck expected;
  } cases[] = {
      {"none", "", signed_at, RequestCheck::kNoCertificate},
      {"white space", " \n", signed_at, RequestCheck::kNoCertificate},
      {"text", "my certificate", signed_at, RequestCheck::kMalformedCertificate},
      {"a damaged block",
       "-----BEGIN CERTIFICATE-----\n" + pem_body + "\n-----END CERTIFICATE-----\n", signed_at,
       RequestCheck::kMalformedCertificate},
      {"the site's followed by a damaged block",
       site + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", signed_at,
       RequestCheck::kMalformedCertificate},
      {"a key instead", testing::ReadFixture("site.key"), signed_at,
       RequestCheck::kMalformedCertificate},
      {"the site's, thirty days before it was made", site, signed_at - std::chrono::hours(24 * 30),
       RequestCheck::kCertificateNotYetValid},
      {"a stranger's, self-signed", testing::ReadFixture("stranger.crt"), signed_at,
       RequestCheck::kCertificateNotTrusted},
      {"the site's", site, signed_at, RequestCheck::kAccepted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckRequestSignature(PageCertificate(c.certificate), request, c.now, store_),
              c.expected)
        << c.what;
  }
  EXPECT_EQ(Check(kExpired), RequestCheck::kCertificateExpired);
}

TEST_F(RequestSignature, ASignatureByAnotherKeyThanTheCertificatesDoesNotMatch) {
  // With the stranger trusted too, the case shows that a signature by some trusted key is not
  // enough: it has to fit the certificate the page presented.
  Trust("stranger.crt");
  const Json request = Json::parse(Session(kStranger).requests.at(0).text);
  EXPECT_EQ(CheckRequestSignature(PageCertificate(testing::ReadFixture("site.crt")), request,
                                  At(request.at("timestamp")), store_),
            RequestCheck::kSignatureMismatch);
}

TEST_F(RequestSignature, TrustFollowsTheStoreFromOneRequestToTheNext) {
  // Also makes store_ read its files, so the refusal after the removal shows that it noticed the
  // change on disk.
  EXPECT_EQ(Check(kSha1), RequestCheck::kAccepted);
  EXPECT_EQ(Check(kStranger), RequestCheck::kCertificateNotTrusted);

  // Another process (the administrator's command) changes the store while the service runs.
  TrustStore administrator(store_.dir());
  std::string error;
  ASSERT_TRUE(administrator.RemoveCertificate("tillkit test CA", nullptr, error)) << error;
  EXPECT_EQ(Check(kSha1), RequestCheck::kCertificateNotTrusted);
  // A CA the page sends along with its certificate is no anchor of trust.
  EXPECT_EQ(Check(kSha256Chain), RequestCheck::kCertificateNotTrusted);

  // Trusting a site's own certificate, or a self-signed one, without any CA.
  ASSERT_TRUE(administrator.AddCertificateFile(testing::FixturePath("site.crt"), nullptr, error))
      << error;
  ASSERT_TRUE(
      administrator.AddCertificateFile(testing::FixturePath("stranger.crt"), nullptr, error))
      << error;
  EXPECT_EQ(Check(kSha1), RequestCheck::kAccepted);
  EXPECT_EQ(Check(kSha256Chain), RequestCheck::kAccepted);
  EXPECT_EQ(Check(kStranger), RequestCheck::kAccepted);

  Distrust("shop.example");
  // The stranger's certificate is still in the store, so this refusal does not come from the store
  // being empty, as it was after the CA's removal.
  EXPECT_EQ(Check(kSha1), RequestCheck::kCertificateNotTrusted);
}

// Padding may be left out altogether but not in part: \"TWE\" and \"TWE=\" both give \"Ma\", while
// \"TQ=\" is refused. White space is skipped, even between two padding signs, and the URL-safe
// signs - and _ are refused.
TEST(Base64, ReadsWhatSigningCodeWritesAndNothingElse) {
  const struct {
    const char* text;
    const char* bytes;  // nullptr: refused
  } cases[] = {
      {"TWFu", "Man"},   {"TWE=", "Ma"},      {"TQ==", "M"},      {"TWE", "Ma"},
      {"TQ", "M"},       {"TW\r\nFu", "Man"}, {" TWFu\n", "Man"}, {"TQ=\n=", "M"},
      {"", ""},          {"T", nullptr},      {"TQ=", nullptr},   {"TWFu=", nullptr},
      {"====", nullptr}, {"TW=u", nullptr},   {"TW-u", nullptr},  {"TW_u", nullptr},
  };
  for (const auto& c : cases) {
    const auto bytes = DecodeBase64(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(bytes) << c.text;
    } else {
      // The substitute text turns an unexpected refusal into an ordinary mismatch, where reading
      // the empty optional would be undefined.
      EXPECT_EQ(bytes.value_or("(refused)"), c.bytes) << c.text;
    }
  }
  // The length is given because construction from a plain literal would stop at the NUL and test
  // \"TW\" alone.
  const std::string with_nul("TW\0u", 4);
  EXPECT_FALSE(DecodeBase64(with_nul));
}

}  // namespace
}  // namespace printd
