// SPDX-License-Identifier: Apache-2.0
// Whether a request really comes from the site whose certificate the page presented when it connected.
//
// The page signs each request with the site's private key (on its server): the client library hands
// the page's signing function the SHA-256, in lowercase hexadecimal, of the request's SignedText
// (js_json.h), and the page returns an RSA (PKCS #1 v1.5) signature of those 64 characters in base64,
// made with the digest it declared in signAlgorithm. So the service checks the signature with the
// certificate's public key over the same 64 characters. The timestamp inside the signed text keeps a
// recorded request from being replayed later; the trust store decides whether the certificate counts.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "printd/trust/certificate.h"
#include "printd/trust/trust_store.h"

namespace printd {

enum class RequestCheck {
  kAccepted,
  kNoCertificate,
  kMalformedCertificate,
  kCertificateNotYetValid,
  kCertificateExpired,
  kCertificateNotTrusted,
  kNotSigned,
  kBadBase64,
  kUnknownAlgorithm,
  kNoTimestamp,
  kSignatureMismatch,
  kTimestampTooOld,
  kTimestampInFuture,
};

// One sentence for the log and the page's error message.
const char* Explain(RequestCheck check);

// How far a request's timestamp may lie from the service's clock, either way.
inline constexpr std::chrono::minutes kTimestampWindow{15};

// The certificate a page sends when it connects: the text its certificate promise gave, PEM, the
// site's certificate first and possibly the intermediates after it; "" when the page sent null.
// Parsed once per connection.
class PageCertificate {
 public:
  explicit PageCertificate(std::string_view pem);

  // kAccepted, kNoCertificate or kMalformedCertificate.
  RequestCheck status() const { return status_; }
  const std::vector<Certificate>& chain() const { return chain_; }

 private:
  RequestCheck status_;
  std::vector<Certificate> chain_;
};

// The certificate alone, as at connect time: kAccepted when it is there, valid at `now` and trusted.
RequestCheck CheckPageCertificate(const PageCertificate& page,
                                  std::chrono::system_clock::time_point now,
                                  const TrustStore& trust);

// A request as received (its members "call", "params", "timestamp", "signature", "signAlgorithm"),
// checked in this order: the certificate (CheckPageCertificate), a signature present, base64, a known
// algorithm (SHA1, SHA256 or SHA512 in any case; SHA1 when the request names none, as the client's
// default and its pre-signed calls do), a numeric timestamp, the signature itself, and last the
// timestamp within kTimestampWindow of `now` (only a signed timestamp is worth reporting).
RequestCheck CheckRequestSignature(const PageCertificate& page,
                                   const nlohmann::ordered_json& request,
                                   std::chrono::system_clock::time_point now,
                                   const TrustStore& trust);

}  // namespace printd
