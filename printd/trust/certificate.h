// SPDX-License-Identifier: Apache-2.0
// An X.509 certificate as the trust decisions see it: the one a web page presents for its site (with
// the chain it sends along) and the ones the administrator trusts. Names it by the SHA-256 of its DER
// form, which is how the administrator and the store's file names tell certificates apart.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printd {

class Certificate {
 public:
  // Takes over one reference to x509.
  explicit Certificate(X509* x509) : x509_(x509) {}
  ~Certificate();
  Certificate(const Certificate& other);
  Certificate& operator=(const Certificate& other);
  Certificate(Certificate&& other) noexcept : x509_(other.x509_) { other.x509_ = nullptr; }
  Certificate& operator=(Certificate&& other) noexcept;

  X509* get() const { return x509_; }

  // SHA-256 of the DER encoding, lowercase hexadecimal.
  std::string Fingerprint() const;
  // The subject's common name, or "" when it has none.
  std::string CommonName() const;
  std::chrono::system_clock::time_point NotBefore() const;
  std::chrono::system_clock::time_point NotAfter() const;
  // The certificate alone in PEM form, whatever else the text it came from held.
  std::string Pem() const;

 private:
  X509* x509_;
};

// Every certificate of PEM text, in order (other blocks, such as a private key, are passed over).
// nullopt when the text holds no certificate or a certificate block is damaged.
std::optional<std::vector<Certificate>> ReadPemCertificates(std::string_view pem);

// One certificate from a file's bytes: PEM (the first certificate) or DER. nullopt when it is neither.
std::optional<Certificate> ReadCertificate(std::string_view bytes);

}  // namespace printd
