// SPDX-License-Identifier: Apache-2.0
// The service's own CA and server certificate: made once, kept while good, remade when damaged, keys
// readable by their owner alone, and a CA that can vouch for this machine's loopback names only.
#include "printd/local_tls.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/run_command.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_prefix.h"

namespace printd {
namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::RunCommandLine;
using tillkit::testing::ScopedEnv;
using tillkit::testing::WriteFile;

X509* Certificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return certificate;
}

// Whether the server certificate verifies for host against the CA alone.
bool Verifies(const TlsFiles& files, const char* host, bool ip) {
  X509* ca = Certificate(ReadFile(files.ca_certificate));
  X509* server = Certificate(ReadFile(files.server_chain));
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, server, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  if (ip)
    X509_VERIFY_PARAM_set1_ip_asc(param, host);
  else
    X509_VERIFY_PARAM_set1_host(param, host, 0);
  const bool ok = X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  X509_free(server);
  X509_free(ca);
  return ok;
}

TEST(LocalTls, MadeOnceKeptAndRemadeWhenDamaged) {
  tillkit::testing::TempPrefix prefix;
  const std::string dir = prefix.dir() + "/tls";
  TlsFiles files;
  std::string made, error;
  ASSERT_TRUE(EnsureLocalTls(dir, files, made, error)) << error;
  EXPECT_NE(made.find("certificate authority"), std::string::npos) << made;
  for (const char* key : {"ca.key", "server.key"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/" + key).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << key;  // its owner's alone, whatever the umask
  }
  const std::pair<const char*, bool> hosts[] = {
      {"localhost", false}, {"127.0.0.1", true}, {"::1", true}};
  for (const auto& [host, ip] : hosts) EXPECT_TRUE(Verifies(files, host, ip)) << host;
  EXPECT_FALSE(Verifies(files, "shop.example", false));
  EXPECT_FALSE(Verifies(files, "192.168.1.10", true));

  const std::string ca = ReadFile(files.ca_certificate), server = ReadFile(files.server_chain);
  ASSERT_TRUE(EnsureLocalTls(dir, files, made, error)) << error;
  EXPECT_EQ(made, "");
  EXPECT_EQ(ReadFile(files.ca_certificate), ca);
  EXPECT_EQ(ReadFile(files.server_chain), server);

  // A damaged server certificate is made anew under the same CA (browsers keep trusting it).
  WriteFile(dir + "/server.crt", "-----BEGIN CERTIFICATE-----\ngarbage\n");
  ASSERT_TRUE(EnsureLocalTls(dir, files, made, error)) << error;
  EXPECT_EQ(made, "a new server certificate for localhost");
  EXPECT_EQ(ReadFile(files.ca_certificate), ca);
  EXPECT_TRUE(Verifies(files, "localhost", false));

  // A CA key that does not match its certificate makes a new CA, and a server certificate under it.
  WriteFile(dir + "/ca.key", ReadFile(dir + "/server.key"));
  ASSERT_TRUE(EnsureLocalTls(dir, files, made, error)) << error;
  EXPECT_NE(made.find("install it again"), std::string::npos);
  EXPECT_NE(ReadFile(files.ca_certificate), ca);
  EXPECT_TRUE(Verifies(files, "localhost", false));
}

// The folder of the files: under XDG_STATE_HOME, else HOME, else (a service started without an
// environment) the home folder the account database gives the user, as getent reads it.
TEST(LocalTls, FolderFollowsTheEnvironmentThenTheAccount) {
  const std::string entry = RunCommandLine("getent passwd " + std::to_string(::getuid())).out;
  std::size_t field = 0;  // name:password:uid:gid:gecos:home:shell
  for (int i = 0; i < 5 && field != std::string::npos; ++i) field = entry.find(':', field + 1);
  ASSERT_NE(field, std::string::npos) << "no account entry: " << entry;
  const std::string home = entry.substr(field + 1, entry.find(':', field + 1) - field - 1);
  {
    ScopedEnv state("XDG_STATE_HOME", "/state"), own_home("HOME", "/home/till");
    EXPECT_EQ(TlsDir(), "/state/tillkit-printd/tls");
  }
  {
    ScopedEnv state("XDG_STATE_HOME", nullptr), own_home("HOME", "/home/till");
    EXPECT_EQ(TlsDir(), "/home/till/.local/state/tillkit-printd/tls");
  }
  ScopedEnv state("XDG_STATE_HOME", nullptr), own_home("HOME", nullptr);
  EXPECT_EQ(TlsDir(), home + "/.local/state/tillkit-printd/tls");
}

}  // namespace
}  // namespace printd
