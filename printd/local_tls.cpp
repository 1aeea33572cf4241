// SPDX-License-Identifier: Apache-2.0
#include "printd/local_tls.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/durable_file.h"
#include "printd/network_info.h"
#include "printd/user_account.h"

namespace printd {
namespace {

// Keeps a private certificate authority and a localhost server certificate on disk, making again
// whatever has gone bad. EnsureLocalTls reads each key and certificate back, tests them, and calls
// MakeCertificate only for a pair that fails. The CA is settled first because the server
// certificate is signed with its key, so a new CA forces a new server certificate too. A file that
// cannot be read or parsed comes back as a null pointer and counts as bad, which makes the first
// start and a damaged folder take the same path.
constexpr long kDay = 24L * 3600;
constexpr long kServerDays = 397;  // the longest browsers take for a server certificate
constexpr long kCaDays = 3650;
constexpr long kRenewDays = 30;

// One deleter for the three OpenSSL types, so that the early returns below release whatever was
// made so far.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;

// A file that cannot be opened gives empty text, which the PEM readers turn into a null pointer;
// no separate check for existence is needed.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs write against a memory BIO and copies the text out before the BIO, which owns the buffer,
// is freed. Gives empty text when write reports failure.
std::string Pem(const std::function<int(BIO*)>& write) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  if (!write(bio.get())) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Key ReadKey(const std::string& pem) {
  std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Reads only the first certificate in the text. For server.crt that is the server's own, since the
// CA's follows it.
Certificate ReadCertificate(const std::string& pem) {
  std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Whether the certificate is good for more than the renewal margin.
bool LastsLongEnough(X509* certificate) {
  // A 397-day certificate passes until about day 367. An end date that cannot be read compares as
  // 0 and so counts as too short, which has the certificate made again.
  const time_t margin = std::time(nullptr) + kRenewDays * kDay;
  return X509_cmp_time(X509_get0_notAfter(certificate), const_cast<time_t*>(&margin)) > 0;
}

// Builds the extension from OpenSSL's configuration syntax. The context carries the issuer and the
// subject because values such as "hash" and "keyid:always" are computed from those certificates.
// X509_add_ext stores a copy, so the extension is freed here either way.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A null issuer and issuer_key make a self-signed certificate. Returns null when an extension or
// the signature fails.
Certificate MakeCertificate(EVP_PKEY* key, const std::string& name, long days, X509* issuer,
                            EVP_PKEY* issuer_key,
                            const std::vector<std::pair<int, const char*>>& extensions) {
  Certificate certificate(X509_new());
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(certificate.get(), 2);
  // The bytes are read as one big-endian number, so clearing the top bit of the first (0xF3
  // becomes 0x73) leaves 127 random bits.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;  // a positive number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()),
                  -3600);  // a clock a little behind still takes it
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * kDay);
  // Must come before the extensions: the "hash" key identifier is computed from this public key.
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("tillkit"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // The name is copied, so a self-signed certificate needs its subject complete by now.
  X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : certificate.get();
  for (const auto& [nid, value] : extensions) {
    if (!AddExtension(certificate.get(), signer, nid, value)) return nullptr;
  }
  // Last, because the signature covers the names, dates, key and extensions set above.
  if (X509_sign(certificate.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
    return nullptr;
  return certificate;
}

// Falls back to the number, such as "1000", when the account database has no entry.
std::string UserName() {
  const auto user = UserById(::getuid());
  return user ? user->name : std::to_string(::getuid());
}

}  // namespace

std::string TlsDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (state && *state) return std::string(state) + "/tillkit-printd/tls";
  const std::string under_home = "/.local/state/tillkit-printd/tls";
  if (const char* home = std::getenv("HOME"); home && *home) return home + under_home;
  const auto user = UserById(::getuid());
  return (user ? user->home : "/tmp") + under_home;
}

bool EnsureLocalTls(const std::string& dir, TlsFiles& files, std::string& made,
                    std::string& error) {
  // A caller may pass the same string again; without this an earlier message would remain when
  // nothing is made.
  made.clear();
  files.dir = dir;
  if (!tillkit::MakeDirectoryDurably(dir, error)) return false;
  // Set at each call, so a folder that already existed with wider permissions is narrowed to its
  // owner too.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  const std::string ca_key_path = dir + "/ca.key", ca_path = dir + "/ca.crt";
  const std::string key_path = dir + "/server.key", chain_path = dir + "/server.crt";

  Key ca_key = ReadKey(ReadFile(ca_key_path));
  Certificate ca = ReadCertificate(ReadFile(ca_path));
  // The null tests come first because the later ones use the pointers. The last test catches a key
  // and certificate that do not belong together, as when a stop between the two writes below left
  // a new key beside an old certificate.
  const bool new_ca = !ca_key || !ca || !LastsLongEnough(ca.get()) ||
                      X509_check_private_key(ca.get(), ca_key.get()) != 1;
  if (new_ca) {
    ca_key.reset(EVP_EC_gen("P-256"));
    const std::string name = "tillkit-printd local CA (" + UserName() + "@" + HostName() + ")";
    // With no issuer given, the CA signs itself. pathlen:0 lets it sign end certificates but no
    // further CA.
    ca = MakeCertificate(ca_key.get(), name, kCaDays, nullptr, nullptr,
                         {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                          {NID_subject_key_identifier, "hash"},
                          {NID_name_constraints,
                           "critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0,"
                           "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}});
    if (!ca_key || !ca) {
      error = "cannot make the local certificate authority";
      return false;
    }
    const std::string key_pem = Pem([&](BIO* b) {
      return PEM_write_bio_PrivateKey(b, ca_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (!tillkit::WriteFileDurably(ca_key_path, key_pem, error, 0600) ||
        !tillkit::WriteFileDurably(
            ca_path, Pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }), error)) {
      return false;
    }
    made = "a new local certificate authority (install it again: tillkit-printd install-ca)";
  }

  Key key = ReadKey(ReadFile(key_path));
  Certificate server = ReadCertificate(ReadFile(chain_path));
  // X509_verify checks only the signature against the CA's key, not the dates, hence the separate
  // test of the time left. A server certificate may outlast its CA: with 100 days left the CA
  // still signs one for 397, and its own later renewal replaces both.
  const bool new_server = new_ca || !key || !server || !LastsLongEnough(server.get()) ||
                          X509_check_private_key(server.get(), key.get()) != 1 ||
                          X509_verify(server.get(), ca_key.get()) != 1;
  if (new_server) {
    key.reset(EVP_EC_gen("P-256"));
    server = MakeCertificate(key.get(), "localhost", kServerDays, ca.get(), ca_key.get(),
                             {{NID_basic_constraints, "critical,CA:FALSE"},
                              {NID_key_usage, "critical,digitalSignature"},
                              {NID_ext_key_usage, "serverAuth"},
                              {NID_subject_key_identifier, "hash"},
                              {NID_authority_key_identifier, "keyid:always"},
                              {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"}});
    if (!key || !server) {
      error = "cannot make the server certificate";
      return false;
    }
    // The server's certificate goes first: TLS expects that order, and ReadCertificate above looks
    // only at the first.
    const std::string chain = Pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); }) +
                              Pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
    const std::string key_pem = Pem([&](BIO* b) {
      return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (!tillkit::WriteFileDurably(key_path, key_pem, error, 0600) ||
        !tillkit::WriteFileDurably(chain_path, chain, error)) {
      return false;
    }
    // Keeps the message about a new CA, which asks the user to act, from being overwritten.
    if (made.empty()) made = "a new server certificate for localhost";
  }
  files.ca_certificate = ca_path;
  files.server_chain = chain_path;
  files.server_key = key_path;
  return true;
}

}  // namespace printd
