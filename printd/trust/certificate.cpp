// SPDX-License-Identifier: Apache-2.0
#include "printd/trust/certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <ctime>
#include <memory>

#include "printd/trust/js_json.h"

namespace printd {
namespace {

// Certificate times are in UTC, hence timegm and not mktime, which would apply the local zone. A
// missing or unreadable time becomes the clock's epoch, the start of 1970.
std::chrono::system_clock::time_point TimeOf(const ASN1_TIME* time) {
  std::tm tm{};
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The BIO reads the caller's bytes in place without copying them, so they must outlive it.
Bio MemoryBio(std::string_view bytes) {
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), &BIO_free);
}

}  // namespace

Certificate::~Certificate() { X509_free(x509_); }

// Copies share one X509 through OpenSSL's reference count, and each Certificate gives back one
// reference when destroyed.
Certificate::Certificate(const Certificate& other) : x509_(other.x509_) {
  if (x509_) X509_up_ref(x509_);
}

Certificate& Certificate::operator=(const Certificate& other) {
  if (this != &other) {
    // The new reference is taken before the old one is released, so the object survives even when
    // both sides share the same X509.
    if (other.x509_) X509_up_ref(other.x509_);
    X509_free(x509_);
    x509_ = other.x509_;
  }
  return *this;
}

Certificate& Certificate::operator=(Certificate&& other) noexcept {
  if (this != &other) {
    X509_free(x509_);
    x509_ = other.x509_;
    // The reference changes owner without touching the count. The source is left null, which its
    // destructor accepts.
    other.x509_ = nullptr;
  }
  return *this;
}

std::string Certificate::Fingerprint() const {
  unsigned char* der = nullptr;
  // With a null pointer passed in, OpenSSL allocates the buffer, which must go back through
  // OPENSSL_free. Hashing the DER form gives one fingerprint whether the certificate was read from
  // PEM or DER.
  const int length = i2d_X509(x509_, &der);
  if (length <= 0) return {};
  std::string fingerprint = Sha256Hex(std::string_view(reinterpret_cast<const char*>(der), length));
  OPENSSL_free(der);
  return fingerprint;
}

std::string Certificate::CommonName() const {
  const X509_NAME* subject = X509_get_subject_name(x509_);
  // Starting from -1 searches from the first entry, so the first of several common names is taken.
  // A subject without one gives "".
  const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (at < 0) return {};
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  unsigned char* utf8 = nullptr;
  // The name may be stored in one of several ASN.1 string types; this converts it to UTF-8 and
  // reports failure as a negative length.
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  std::string name(reinterpret_cast<const char*>(utf8), length);
  OPENSSL_free(utf8);
  return name;
}

std::chrono::system_clock::time_point Certificate::NotBefore() const {
  return TimeOf(X509_get0_notBefore(x509_));
}

std::chrono::system_clock::time_point Certificate::NotAfter() const {
  return TimeOf(X509_get0_notAfter(x509_));
}

std::string Certificate::Pem() const {
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), x509_) != 1) return {};
  char* data = nullptr;
  // `data` points into memory the BIO owns, so the text is copied before the BIO is freed on
  // return.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::optional<std::vector<Certificate>> ReadPemCertificates(std::string_view pem) {
  Bio bio = MemoryBio(pem);
  if (!bio) return std::nullopt;
  std::vector<Certificate> certificates;
  // The last queued error decides below how the loop ended, so errors left by earlier OpenSSL
  // calls on this thread must go first.
  ERR_clear_error();
  while (X509* x509 = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
    certificates.emplace_back(x509);
  // The loop ends at the end of the text (no further start line) or at a block it could not read.
  const unsigned long error = ERR_peek_last_error();
  const bool at_end =
      ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  // All or nothing: two good blocks followed by a damaged one give nullopt, not two certificates.
  // Text without a block also ends here, as the list is empty.
  if (certificates.empty() || !at_end) return std::nullopt;
  return certificates;
}

std::optional<Certificate> ReadCertificate(std::string_view bytes) {
  // PEM is tried first, and of several certificates only the first is kept. Whatever fails as PEM
  // is then tried as DER.
  if (auto pem = ReadPemCertificates(bytes)) return std::move(pem->front());
  const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
  // d2i_X509 moves `der` past what it has read, which is what the check for trailing bytes relies
  // on.
  X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(bytes.size()));
  ERR_clear_error();
  // Trailing bytes after the DER structure mean it was not one certificate file.
  if (!x509 || der != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
    X509_free(x509);
    return std::nullopt;
  }
  return Certificate(x509);
}

}  // namespace printd
