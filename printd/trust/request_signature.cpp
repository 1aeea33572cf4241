// SPDX-License-Identifier: Apache-2.0
#include "printd/trust/request_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "printd/trust/base64.h"
#include "printd/trust/js_json.h"

namespace printd {
namespace {

// Decides whether a web page's request carries a signature from a site trusted on this computer
// and is recent enough. PageCertificate reads the PEM chain once and keeps either the chain or the
// reason it has none. CheckPageCertificate adds the validity dates and the trust store;
// CheckRequestSignature runs it first, then verifies the signature over the rebuilt text and looks
// at the timestamp last. The first step that fails decides the result, which Explain puts into
// words. Clock and trust store come with each call, so no verdict is carried over.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The client stores the name as the page gave it to setSignatureAlgorithm, after an upper-case check.
const EVP_MD* DigestOf(const nlohmann::ordered_json& request) {
  // A missing or null name means SHA1. Anything else must be a string naming one of the three
  // digests in any case, so "sha256" works, while "MD5" or the number 256 gives nullptr.
  const auto named = request.find("signAlgorithm");
  if (named == request.end() || named->is_null()) return EVP_sha1();
  if (!named->is_string()) return nullptr;
  const std::string name = Upper(named->get_ref<const std::string&>());
  if (name == "SHA1") return EVP_sha1();
  if (name == "SHA256") return EVP_sha256();
  if (name == "SHA512") return EVP_sha512();
  return nullptr;
}

std::optional<double> TimestampOf(const nlohmann::ordered_json& request) {
  const auto found = request.find("timestamp");
  if (found == request.end() || !found->is_number()) return std::nullopt;
  const double milliseconds = found->get<double>();
  // A NaN would make both window comparisons in CheckRequestSignature false and so pass them.
  if (!std::isfinite(milliseconds)) return std::nullopt;
  return milliseconds;
}

bool SignatureMatches(X509* certificate, const EVP_MD* digest, const std::string& signature,
                      std::string_view text) {
  // The key is borrowed from the certificate and must not be freed here; it is null when the
  // certificate's key cannot be decoded.
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  // The && order keeps a null key or context away from OpenSSL. EVP_DigestVerify gives 1 only for
  // a match and 0 or a negative number otherwise, so the result is compared with 1 and not just
  // tested for non-zero.
  const bool matches =
      key && context && EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) == 1;
  // Failed calls leave entries in the thread's OpenSSL error queue, where a later, unrelated call
  // could take them for its own.
  ERR_clear_error();
  return matches;
}

}  // namespace

// The two timestamp sentences spell out 15 minutes and have to change together with
// kTimestampWindow.
const char* Explain(RequestCheck check) {
  switch (check) {
    case RequestCheck::kAccepted: return "the request is signed by a trusted site";
    case RequestCheck::kNoCertificate:
      return "the page sent no certificate, so its requests cannot be signed";
    case RequestCheck::kMalformedCertificate:
      return "the page's certificate is not a readable X.509 certificate (PEM)";
    case RequestCheck::kCertificateNotYetValid:
      return "the page's certificate is not valid yet (or this computer's clock is behind)";
    case RequestCheck::kCertificateExpired: return "the page's certificate has expired";
    case RequestCheck::kCertificateNotTrusted:
      return "the page's certificate is not trusted on this computer (an administrator can add it to the trusted "
             "certificates)";
    case RequestCheck::kNotSigned: return "the request is not signed";
    case RequestCheck::kBadBase64: return "the request's signature is not valid base64";
    case RequestCheck::kUnknownAlgorithm:
      return "the request names a signature algorithm other than SHA1, SHA256 or SHA512";
    case RequestCheck::kNoTimestamp: return "the request has no timestamp";
    case RequestCheck::kSignatureMismatch:
      return "the request's signature does not match its content and the page's certificate";
    case RequestCheck::kTimestampTooOld:
      return "the request was signed more than 15 minutes ago (or this computer's clock is ahead)";
    case RequestCheck::kTimestampInFuture:
      return "the request was signed more than 15 minutes ahead of this computer's clock";
  }
  return "unknown check";
}

PageCertificate::PageCertificate(std::string_view pem) : status_(RequestCheck::kAccepted) {
  // Starting from true makes empty text count as blank. Blank text means the page sent no
  // certificate, which is reported apart from one that cannot be read.
  bool blank = true;
  for (const char c : pem) blank = blank && std::isspace(static_cast<unsigned char>(c));
  if (blank) {
    status_ = RequestCheck::kNoCertificate;
    return;
  }
  auto chain = ReadPemCertificates(pem);
  if (!chain) {
    status_ = RequestCheck::kMalformedCertificate;
    return;
  }
  chain_ = std::move(*chain);
}

RequestCheck CheckPageCertificate(const PageCertificate& page,
                                  std::chrono::system_clock::time_point now,
                                  const TrustStore& trust) {
  if (page.status() != RequestCheck::kAccepted) return page.status();
  // An accepted status means that ReadPemCertificates gave a chain, and it gives none without a
  // certificate, so front() exists.
  const Certificate& site = page.chain().front();
  // Both ends of the validity period count as valid. The dates come before the trust check, so an
  // expired certificate is reported as expired even if it is not trusted either.
  if (now < site.NotBefore()) return RequestCheck::kCertificateNotYetValid;
  if (now > site.NotAfter()) return RequestCheck::kCertificateExpired;
  if (!trust.IsTrusted(page.chain(), now)) return RequestCheck::kCertificateNotTrusted;
  return RequestCheck::kAccepted;
}

RequestCheck CheckRequestSignature(const PageCertificate& page,
                                   const nlohmann::ordered_json& request,
                                   std::chrono::system_clock::time_point now,
                                   const TrustStore& trust) {
  const RequestCheck certificate = CheckPageCertificate(page, now, trust);
  if (certificate != RequestCheck::kAccepted) return certificate;
  if (!request.is_object()) return RequestCheck::kNotSigned;

  // The client sends "" when the page's signing function gave nothing.
  const auto signature_text = request.find("signature");
  if (signature_text == request.end() || !signature_text->is_string() ||
      signature_text->get_ref<const std::string&>().empty()) {
    return RequestCheck::kNotSigned;
  }
  const auto signature = DecodeBase64(signature_text->get_ref<const std::string&>());
  // Text that decodes to no bytes at all is refused here too.
  if (!signature || signature->empty()) return RequestCheck::kBadBase64;
  const EVP_MD* digest = DigestOf(request);
  if (!digest) return RequestCheck::kUnknownAlgorithm;
  const auto timestamp = TimestampOf(request);
  if (!timestamp) return RequestCheck::kNoTimestamp;

  // What is signed is the 64 hexadecimal characters of a SHA-256, not the JSON text itself. That
  // inner hash stays SHA-256 whatever signAlgorithm names; digest is applied on top of it.
  if (!SignatureMatches(page.chain().front().get(), digest, *signature,
                        Sha256Hex(SignedText(request)))) {
    return RequestCheck::kSignatureMismatch;
  }

  // Present-day milliseconds are near 1.8e12, far below 2^53, so the doubles hold them exactly.
  const double now_ms = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  const double window_ms = static_cast<double>(std::chrono::milliseconds(kTimestampWindow).count());
  // Reached only after the signature matched, and the timestamp is part of the signed text. A
  // difference of exactly window_ms still passes: with now_ms 1000000 and a window of 900000,
  // timestamps from 100000 to 1900000 are accepted.
  if (*timestamp < now_ms - window_ms) return RequestCheck::kTimestampTooOld;
  if (*timestamp > now_ms + window_ms) return RequestCheck::kTimestampInFuture;
  return RequestCheck::kAccepted;
}

}  // namespace printd
