// SPDX-License-Identifier: Apache-2.0
// The administrator's decisions about web pages: which sites' certificates are trusted to sign requests,
// and which origins are allowed or denied. Kept in one directory of the machine's state
// ($TILLKIT_PREFIX/printd):
//
//   certificates/<sha256>.crt  one trusted certificate each (PEM), named by its fingerprint
//   origins                    "allow ORIGIN" and "deny ORIGIN" lines
//   trust.lock                 the writers' lock
//
// Only the certificates there count: a page's certificate is trusted when it is one of them or chains
// up to one (an administrator trusts a site, or a private CA that issues the shop's certificates). The
// system's CA bundle is never consulted, since a certificate any public CA issued would otherwise let
// every web site on the internet print.
//
// Changes come from administration commands, possibly several at once, while the service reads: each
// change is made under the lock and lands in whole files (durable_file.h). The service asks on every
// request, so reading keeps the parsed state and only re-reads when a stat of the files shows a change
// (or while a file is a few seconds new, when a stat cannot show every change).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "printd/trust/certificate.h"

namespace printd {

class StoreLock;

struct TrustedCertificate {
  std::string fingerprint;  // SHA-256 of the DER form, lowercase hexadecimal
  std::string common_name;  // "" when the subject has none
  std::chrono::system_clock::time_point not_after;
};

enum class OriginDecision { kUnknown, kAllowed, kDenied };

struct OriginRule {
  std::string origin;  // as NormalizeOrigin gives it
  OriginDecision decision;
};

class TrustStore {
 public:
  // dir is made on the first change; until then the store is empty.
  explicit TrustStore(std::string dir);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  const std::string& dir() const { return dir_; }

  // The changes. Each returns false with why in `error`, or true once the change is on the disk.
  //
  // Trusts the certificate in a file (PEM, the first certificate in it, or DER); only the certificate
  // is stored, never a key the file may also hold. Adding a trusted certificate again changes nothing.
  bool AddCertificateFile(const std::string& path, TrustedCertificate* added, std::string& error);
  bool AddCertificate(std::string_view file_bytes, TrustedCertificate* added, std::string& error);
  // Stops trusting the one certificate whose fingerprint starts with `which` (at least 8 hexadecimal
  // digits; colons, as openssl prints fingerprints, and case are ignored) or whose common name is
  // exactly `which`. Refused when none or several match.
  bool RemoveCertificate(std::string_view which, TrustedCertificate* removed, std::string& error);
  // Records the decision for an origin (kUnknown forgets it; refused when there was none). The origin
  // is normalised first (origin.h); one that is not a web origin is refused.
  bool SetOrigin(std::string_view origin, OriginDecision decision, std::string& error);

  // The current decisions.
  std::vector<TrustedCertificate> Certificates() const;  // by common name, then fingerprint
  std::vector<OriginRule> Origins() const;               // in the order they were first decided
  OriginDecision Decide(std::string_view origin) const;  // kUnknown for text that is no origin
  // Whether a page's certificate (chain[0], with the certificates the page sent after it as possible
  // intermediates) is a trusted certificate or chains up to one, every certificate on the way valid at
  // `now`. On false, *why tells what failed.
  bool IsTrusted(const std::vector<Certificate>& chain, std::chrono::system_clock::time_point now,
                 std::string* why = nullptr) const;

  // Counts the times the files were read: equal numbers mean the same state was used.
  std::uint64_t generation() const;

 private:
  struct FileStamp;
  struct Snapshot;

  std::shared_ptr<const Snapshot> Current() const;
  std::vector<FileStamp> StampFiles() const;
  std::shared_ptr<const Snapshot> Load() const;
  bool Lock(StoreLock& lock, std::string& error) const;

  std::string dir_;
  std::string certificates_dir_;
  std::string origins_path_;

  mutable std::mutex mutex_;
  mutable std::vector<FileStamp> stamps_;
  mutable bool racy_ = false;  // a file too new for its stamp to be believed
  mutable std::shared_ptr<const Snapshot> snapshot_;
  mutable std::uint64_t generation_ = 0;
};

}  // namespace printd
