// SPDX-License-Identifier: Apache-2.0
// The administrator's decisions in a temporary prefix: certificates trusted, listed and removed, files
// that are no certificate refused, origin decisions, several processes changing the store at once, a
// reading service that sees every change at once yet reads the files only when they changed, and the
// files' modes in the machine's set-group-ID state folder.
#include "printd/trust/trust_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/testing/temp_prefix.h"
#include "printd/trust/base64.h"
#include "printd/trust/fixture_files.h"
#include "printd/trust/js_json.h"
#include "printd/trust/store_lock.h"

namespace printd {

// GoogleTest looks this printer up through the namespace of the enum, so it has to stand in printd
// itself, outside the unnamed namespace below. Without it a failed comparison of decisions would
// print raw bytes instead of a word.
void PrintTo(OriginDecision decision, std::ostream* out) {
  // Indexed by the enumerator's value, so the order must follow OriginDecision: kUnknown is 0,
  // kAllowed 1, kDenied 2. A new enumerator needs a name here, or the index runs past the end.
  const char* const kNames[] = {"unknown", "allowed", "denied"};
  *out << kNames[static_cast<int>(decision)];
}

namespace {

namespace fs = std::filesystem;
using tillkit::testing::ReadFile;
using tillkit::testing::WriteFile;

// The DER form of a PEM certificate, and its fingerprint, worked out apart from the X.509 code.
std::string DerOfPem(const std::string& pem) {
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  // The BEGIN line is 27 characters, so for a text that starts with it the base64 body is taken
  // from position 27, line breaks included. The END mark is searched from the start of the text,
  // which means the certificate has to be the first PEM block in it.
  const std::size_t from = pem.find(begin) + begin.size();
  return *DecodeBase64(pem.substr(from, pem.find("-----END") - from));
}

// The hash is taken over the DER bytes and not the PEM text, so the same certificate gives the
// same fingerprint whichever form it was read from.
std::string FingerprintOfPem(const std::string& pem) { return Sha256Hex(DerOfPem(pem)); }

// Keeps the order Certificates() returns, so comparing the result with a list checks the sorting
// as well as the contents.
std::vector<std::string> Fingerprints(const TrustStore& store) {
  std::vector<std::string> list;
  for (const auto& certificate : store.Certificates()) list.push_back(certificate.fingerprint);
  return list;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  // With an error code the iterator of a folder that does not exist is simply empty instead of
  // throwing. An expected empty list therefore holds both for an empty folder and for one that was
  // never made.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order; sorting makes the result comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own temporary prefix and a store on a printd folder inside it. The fixture
// itself does not make that folder, so a test starts with the store in its empty state.
class TrustStoreTest : public ::testing::Test {
 protected:
  TrustStoreTest() : dir_(prefix_.dir() + "/printd"), store_(dir_) {}

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // add the test goes on with whatever was filled in, possibly an empty fingerprint.
  TrustedCertificate Add(const std::string& path) {
    TrustedCertificate added;
    std::string error;
    EXPECT_TRUE(store_.AddCertificateFile(path, &added, error)) << error;
    return added;
  }

  // The order of these three members matters: dir_ is built from prefix_ and store_ from dir_.
  // Destruction runs the other way, so the store is gone before the temporary prefix.
  tillkit::testing::TempPrefix prefix_;
  std::string dir_;
  TrustStore store_;
};

TEST_F(TrustStoreTest, AddsListsAndRemovesCertificates) {
  const std::string ca_fingerprint = FingerprintOfPem(testing::ReadFixture("ca.crt"));
  const std::string site_fingerprint = FingerprintOfPem(testing::ReadFixture("site.crt"));
  // Reading before any change must give an empty list, not an error, although nothing has been
  // written yet.
  EXPECT_TRUE(store_.Certificates().empty());

  const TrustedCertificate ca = Add(testing::FixturePath("ca.crt"));
  EXPECT_EQ(ca.fingerprint, ca_fingerprint);
  EXPECT_EQ(ca.common_name, "tillkit test CA");
  // The fixture CA was made for 7300 days.
  const auto made = std::chrono::system_clock::time_point(std::chrono::milliseconds(
      testing::ReadJsonFixture("signed_requests.json").at("made_ms").get<long long>()));
  // 7300 days are 175200 hours. One hour of slack allows for the time between making the
  // certificate and noting made_ms.
  EXPECT_NEAR(std::chrono::duration_cast<std::chrono::hours>(ca.not_after - made).count(),
              7300 * 24, 1);

  // A file holding the site's key before its certificate: the key never enters the store.
  const std::string with_key = prefix_.dir() + "/site-with-key.pem";
  WriteFile(with_key, testing::ReadFixture("site.key") + testing::ReadFixture("site.crt"));
  const TrustedCertificate site = Add(with_key);
  EXPECT_EQ(site.fingerprint, site_fingerprint);
  EXPECT_EQ(site.common_name, "shop.example");
  // Opened by the path built from the expected fingerprint, so this also checks how the store
  // names its files.
  const std::string stored = ReadFile(dir_ + "/certificates/" + site_fingerprint + ".crt");
  EXPECT_EQ(FingerprintOfPem(stored), site_fingerprint);
  EXPECT_EQ(stored.find("PRIVATE KEY"), std::string::npos);

  // DER, and the same certificate again.
  const std::string der = prefix_.dir() + "/ca.der";
  WriteFile(der, DerOfPem(testing::ReadFixture("ca.crt")));
  // The PEM form of this CA is already trusted. Adding it as DER must succeed and report the same
  // fingerprint, while the list below still holds two entries and not three.
  EXPECT_EQ(Add(der).fingerprint, ca_fingerprint);
  // "shop.example" sorts before "tillkit test CA", so the site comes first although it was added
  // second.
  EXPECT_EQ(Fingerprints(store_),
            (std::vector<std::string>{site_fingerprint, ca_fingerprint}));  // by name

  // By a fingerprint prefix as openssl prints fingerprints: upper case with colons.
  std::string openssl_style;
  // Takes four pairs of digits: a fingerprint starting a1b2c3d4 becomes a1:b2:c3:d4, and
  // A1:B2:C3:D4 after the next loop. Without the colons that is exactly the 8 digits
  // RemoveCertificate asks for at least.
  for (std::size_t i = 0; i < 8; i += 2)
    openssl_style += (i ? ":" : "") + ca_fingerprint.substr(i, 2);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& c : openssl_style) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TrustedCertificate removed;
  std::string error;
  ASSERT_TRUE(store_.RemoveCertificate(openssl_style, &removed, error)) << error;
  EXPECT_EQ(removed.fingerprint, ca_fingerprint);
  EXPECT_EQ(Fingerprints(store_), std::vector<std::string>{site_fingerprint});
  // By the common name.
  ASSERT_TRUE(store_.RemoveCertificate("shop.example", &removed, error)) << error;
  EXPECT_TRUE(store_.Certificates().empty());
  // Looks at the folder itself, so a certificate file or temporary file left behind would show
  // even if the list passed over it.
  EXPECT_EQ(FilesIn(dir_ + "/certificates"), std::vector<std::string>{});
}

TEST_F(TrustStoreTest, RemovesOnlyWhatNamesExactlyOneCertificate) {
  const std::string site = Add(testing::FixturePath("site.crt")).fingerprint;
  const std::string brief =
      Add(testing::FixturePath("brief.crt")).fingerprint;  // the same common name
  const std::string ca = Add(testing::FixturePath("ca.crt")).fingerprint;
  // The names check that a common name must match whole and in the same case: "Shop.Example"
  // differs in case and "tillkit" is only the start of the CA's name. Seven digits are one too
  // few, ten digits that match nothing are refused as unknown, and an empty text must not count as
  // the start of every fingerprint.
  const struct {
    std::string which;
    std::string reason;  // a part of the message
  } cases[] = {
      {"shop.example", "matches 2 trusted certificates: "},
      {"Shop.Example", "no trusted certificate"},
      {"tillkit", "no trusted certificate"},
      {ca.substr(0, 7), "at least 8 hexadecimal digits"},
      {"0123456789", "no trusted certificate"},
      {"", "no trusted certificate"},
  };
  for (const auto& c : cases) {
    std::string error;
    // A null `removed` is passed on purpose: a caller that does not want the details may leave it
    // out.
    EXPECT_FALSE(store_.RemoveCertificate(c.which, nullptr, error)) << c.which;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.which << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(store_.RemoveCertificate("shop.example", nullptr, error));
  EXPECT_NE(error.find(site), std::string::npos) << error;  // names both, so one can be chosen
  EXPECT_NE(error.find(brief), std::string::npos) << error;
  // None of the refused calls may have removed anything, so all three certificates are still
  // there.
  EXPECT_EQ(store_.Certificates().size(), 3u);

  // The name the two certificates share cannot choose between them, but the first 8 digits of the
  // fingerprint can.
  ASSERT_TRUE(store_.RemoveCertificate(brief.substr(0, 8), nullptr, error)) << error;
  EXPECT_EQ(Fingerprints(store_), (std::vector<std::string>{site, ca}));
}

TEST_F(TrustStoreTest, RefusesFilesThatAreNoCertificate) {
  const std::string site = testing::ReadFixture("site.crt");
  // Inputs that fail at different depths: a PEM block of another kind, nothing at all, plain text,
  // a certificate block with part of its body, and DER that ends early. For a PEM that starts with
  // its BEGIN line, 28 skips that line's 27 characters and the line break.
  const struct {
    const char* what;
    std::string contents;
  } cases[] = {
      {"a key", testing::ReadFixture("site.key")},
      {"empty", ""},
      {"text", "trust me\n"},
      {"a damaged block",
       "-----BEGIN CERTIFICATE-----\n" + site.substr(28, 200) + "\n-----END CERTIFICATE-----\n"},
      {"a cut DER certificate", DerOfPem(site).substr(0, 300)},
  };
  for (const auto& c : cases) {
    const std::string path = prefix_.dir() + "/input.crt";
    WriteFile(path, c.contents);
    std::string error;
    EXPECT_FALSE(store_.AddCertificateFile(path, nullptr, error)) << c.what;
    // The same message is expected whatever the defect, so an administrator reads one clear
    // reason.
    EXPECT_NE(error.find("not an X.509 certificate"), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(store_.AddCertificateFile(prefix_.dir() + "/missing.crt", nullptr, error));
  // A file that cannot be read is a different failure, and its message has to name the file.
  EXPECT_NE(error.find("missing.crt"), std::string::npos) << error;
  EXPECT_TRUE(store_.Certificates().empty());
  EXPECT_EQ(FilesIn(dir_ + "/certificates"), std::vector<std::string>{});
}

TEST_F(TrustStoreTest, DecidesOrigins) {
  std::string error;
  // Stored in normalised form: the host in lower case and port 80 left out, as it is the default
  // for http. The lookups below with and without ":80" therefore find the same rule.
  ASSERT_TRUE(store_.SetOrigin("http://LocalHost:80", OriginDecision::kAllowed, error)) << error;
  ASSERT_TRUE(store_.SetOrigin("https://evil.example", OriginDecision::kDenied, error)) << error;
  ASSERT_TRUE(store_.SetOrigin("https://shop.example:8443", OriginDecision::kAllowed, error))
      << error;
  // Browsers send the text "null" for pages without a usable origin, such as sandboxed ones.
  // Allowing it would allow all of them together, so it is refused as no web origin.
  EXPECT_FALSE(store_.SetOrigin("null", OriginDecision::kAllowed, error));
  EXPECT_NE(error.find("null"), std::string::npos) << error;

  // Scheme, host and port all take part in the match: localhost over https or on port 8080 stays
  // unknown, and so does shop.example without its port 8443.
  const struct {
    const char* origin;
    OriginDecision decision;
  } cases[] = {
      {"http://localhost", OriginDecision::kAllowed},
      {"http://localhost:80", OriginDecision::kAllowed},
      {"https://localhost", OriginDecision::kUnknown},
      {"http://localhost:8080", OriginDecision::kUnknown},
      {"https://evil.example", OriginDecision::kDenied},
      {"https://shop.example:8443", OriginDecision::kAllowed},
      {"https://shop.example", OriginDecision::kUnknown},
      {"null", OriginDecision::kUnknown},
      {"", OriginDecision::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(store_.Decide(c.origin), c.decision) << c.origin;

  // A decision changed keeps its place; a forgotten one goes.
  ASSERT_TRUE(store_.SetOrigin("https://evil.example", OriginDecision::kAllowed, error)) << error;
  ASSERT_TRUE(store_.SetOrigin("HTTP://localhost", OriginDecision::kUnknown, error)) << error;
  // The rule is already gone, so forgetting it again is refused and not reported as a change.
  EXPECT_FALSE(store_.SetOrigin("http://localhost", OriginDecision::kUnknown, error));
  EXPECT_NE(error.find("no decision"), std::string::npos) << error;
  const auto origins = store_.Origins();
  // Of the three rules localhost was first and is gone. The other two keep their order, and
  // evil.example stays ahead of shop.example although its decision was changed last.
  ASSERT_EQ(origins.size(), 2u);
  EXPECT_EQ(origins[0].origin, "https://evil.example");
  EXPECT_EQ(origins[0].decision, OriginDecision::kAllowed);
  EXPECT_EQ(origins[1].origin, "https://shop.example:8443");
  EXPECT_EQ(store_.Decide("http://localhost"), OriginDecision::kUnknown);
}

TEST_F(TrustStoreTest, HandEditedOriginLinesThatMakeNoSenseArePassedOver) {
  // Of these seven lines two count: the second, whose origin is normalised like any other, and the
  // last, where extra spaces are ignored. The comment, the unknown word, the text that is no
  // origin, the bare "deny" and the blank line must not stop the reading of what follows.
  WriteFile(dir_ + "/origins",
            "# mine\n"
            "allow https://Shop.Example:443\n"
            "permit https://other.example\n"
            "deny not an origin\n"
            "deny\n"
            "\n"
            "  deny   http://evil.example  \n");
  EXPECT_EQ(store_.Decide("https://shop.example"), OriginDecision::kAllowed);
  EXPECT_EQ(store_.Decide("https://other.example"), OriginDecision::kUnknown);
  EXPECT_EQ(store_.Decide("http://evil.example"), OriginDecision::kDenied);
  EXPECT_EQ(store_.Origins().size(), 2u);
}

// Each child makes its changes as soon as both are ready, as two administrators' commands would.
TEST_F(TrustStoreTest, ProcessesChangingTheStoreAtOnceAllLand) {
  constexpr int kOrigins = 25;
  // Two pipes make a starting gate: the children report on `ready`, then block on `go` until the
  // parent has heard from both.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const auto child = [&](const char* certificate, const char* host_prefix,
                         OriginDecision decision) {
    // The child leaves through _exit, since returning would run the rest of the test and the
    // fixture's destructors in the child too, and those belong to the parent.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Each child opens a store of its own, as a separate command would, so nothing but the files
    // and the lock joins the two.
    TrustStore store(dir_);
    char byte = 0;
    bool ok = ::write(ready[1], &byte, 1) == 1 && ::read(go[0], &byte, 1) == 1;
    std::string error;
    // `ok` carries the first failure through to the exit status, which is all the parent learns;
    // later changes are skipped.
    ok = ok && store.AddCertificateFile(testing::FixturePath(certificate), nullptr, error);
    for (int i = 0; ok && i < kOrigins; ++i) {
      ok = store.SetOrigin("https://" + std::string(host_prefix) + std::to_string(i) + ".example",
                           decision, error);
    }
    ::_exit(ok ? 0 : 1);
  };
  const pid_t first = child("ca.crt", "allowed", OriginDecision::kAllowed);
  const pid_t second = child("stranger.crt", "denied", OriginDecision::kDenied);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // One byte for each child: a single write releases both, and each read takes one byte.
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  for (const pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  EXPECT_EQ(store_.Certificates().size(), 2u);
  // Two times 25 origins. If one process wrote back a list read before the other's change, that
  // change would be lost and the count would fall below 50.
  EXPECT_EQ(store_.Origins().size(), 2u * kOrigins);
  for (int i = 0; i < kOrigins; ++i) {
    EXPECT_EQ(store_.Decide("https://allowed" + std::to_string(i) + ".example"),
              OriginDecision::kAllowed)
        << i;
    EXPECT_EQ(store_.Decide("https://denied" + std::to_string(i) + ".example"),
              OriginDecision::kDenied)
        << i;
  }
  // The lock file stays after use, but no temporary file may remain.
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"certificates", "origins", "trust.lock"}));
}

// Plays the service with store_ and the commands with a second TrustStore on the same folder.
// generation() tells whether an answer came from the kept state or from reading the files again.
TEST_F(TrustStoreTest, TheServiceSeesEveryChangeAtOnceAndRereadsOnlyThen) {
  TrustStore administrator(dir_);
  std::string error;
  EXPECT_EQ(store_.Decide("https://a.example"), OriginDecision::kUnknown);
  // Taken after the first question, which had to load the state. The questions that follow find
  // nothing changed and must not raise the number.
  const auto unchanged = store_.generation();
  EXPECT_EQ(store_.Decide("https://a.example"), OriginDecision::kUnknown);
  EXPECT_TRUE(store_.Certificates().empty());
  EXPECT_EQ(store_.generation(), unchanged);

  const std::string origins = dir_ + "/origins";
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(administrator.SetOrigin("https://a.example", OriginDecision::kAllowed, error))
        << error;
    EXPECT_EQ(store_.Decide("https://a.example"), OriginDecision::kAllowed) << round;
    struct stat before {};
    ASSERT_EQ(::stat(origins.c_str(), &before), 0);
    // From here the rule for a.example is replaced by one for b.example. Both origins are equally
    // long, so the file ends up with the size recorded in `before`.
    ASSERT_TRUE(administrator.SetOrigin("https://a.example", OriginDecision::kUnknown, error))
        << error;
    ASSERT_TRUE(administrator.SetOrigin("https://b.example", OriginDecision::kAllowed, error))
        << error;
    // The new state has the old one's size; make it look written within the same tick of the file
    // system's clock too, as quick changes on a coarse clock are.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts the old times back on the new contents. Size and modification time now equal those of
    // the state store_ last read, so the right answers below cannot come from comparing these two.
    ASSERT_EQ(::utimensat(AT_FDCWD, origins.c_str(), times, 0), 0);
    EXPECT_EQ(store_.Decide("https://a.example"), OriginDecision::kUnknown) << round;
    EXPECT_EQ(store_.Decide("https://b.example"), OriginDecision::kAllowed) << round;
    // Leaves no rule behind, so the next round starts from the same state as the first.
    ASSERT_TRUE(administrator.SetOrigin("https://b.example", OriginDecision::kUnknown, error))
        << error;
  }
  ASSERT_TRUE(administrator.AddCertificateFile(testing::FixturePath("ca.crt"), nullptr, error))
      << error;
  ASSERT_TRUE(administrator.SetOrigin("https://c.example", OriginDecision::kDenied, error))
      << error;
  EXPECT_EQ(store_.Certificates().size(), 1u);
  EXPECT_EQ(store_.Decide("https://c.example"), OriginDecision::kDenied);

  // Files a few seconds old: their stamps are believed, and nothing is read again until they change.
  const auto age = [](const std::string& path) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // One minute is well past the few seconds during which a file counts as too new for its stamp.
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  age(origins);
  for (const auto& name : FilesIn(dir_ + "/certificates")) age(dir_ + "/certificates/" + name);
  // Setting the times changed the stamps, so this question may read the files once more. The
  // number to compare with is therefore taken after it.
  EXPECT_EQ(store_.Decide("https://c.example"), OriginDecision::kDenied);
  const auto settled = store_.generation();
  EXPECT_EQ(store_.Certificates().size(), 1u);
  EXPECT_EQ(store_.Decide("https://c.example"), OriginDecision::kDenied);
  EXPECT_EQ(store_.generation(), settled);
  ASSERT_TRUE(administrator.SetOrigin("https://c.example", OriginDecision::kAllowed, error))
      << error;
  EXPECT_EQ(store_.Decide("https://c.example"), OriginDecision::kAllowed);
  // A real change must still be noticed once the stamps are believed, and it shows as a new
  // reading.
  EXPECT_GT(store_.generation(), settled);
}

TEST_F(TrustStoreTest, AWriterThatDiedLeavesNothingThatCounts) {
  std::string error;
  ASSERT_TRUE(store_.SetOrigin("https://shop.example", OriginDecision::kAllowed, error)) << error;
  // What a writer killed before its rename leaves behind.
  WriteFile(dir_ + "/origins.tmp-99999-0", "allow https://half");
  WriteFile(dir_ + "/certificates/0123.crt.tmp-99999-0",
            testing::ReadFixture("stranger.crt").substr(0, 100));
  // The half-written files must not count: the origin in origins.tmp is not listed, and the cut
  // certificate is neither trusted nor an error.
  EXPECT_EQ(store_.Origins().size(), 1u);
  EXPECT_TRUE(store_.Certificates().empty());
  // The next change also clears up: both leftovers are gone afterwards, even the one among the
  // certificates, though this change only concerned an origin.
  ASSERT_TRUE(store_.SetOrigin("https://other.example", OriginDecision::kDenied, error)) << error;
  EXPECT_EQ(store_.Origins().size(), 2u);
  EXPECT_FALSE(fs::exists(dir_ + "/origins.tmp-99999-0"));
  EXPECT_FALSE(fs::exists(dir_ + "/certificates/0123.crt.tmp-99999-0"));
}

TEST_F(TrustStoreTest, FilesStayChangeableByTheGroupInASetGroupIdFolder) {
  ASSERT_EQ(::mkdir(dir_.c_str(), 0775), 0);
  // mkdir's mode is reduced by the umask and need not keep the set-group-ID bit, so the mode is
  // set explicitly.
  ASSERT_EQ(::chmod(dir_.c_str(), 02775), 0);
  // With umask 002 a file asked for as 0666 becomes 0664 and a folder asked for as 0777 becomes
  // 0775. The umask belongs to the whole process, so it is put back before the first ASSERT that
  // could leave the test early.
  const mode_t old_umask = ::umask(002);
  std::string error;
  const bool added = store_.AddCertificateFile(testing::FixturePath("ca.crt"), nullptr, error);
  const bool decided = store_.SetOrigin("https://shop.example", OriginDecision::kAllowed, error);
  ::umask(old_umask);
  ASSERT_TRUE(added && decided) << error;

  const auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permissions with the set-user-ID, set-group-ID
    // and sticky bits.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(dir_ + "/origins"), 0664u);
  EXPECT_EQ(mode(dir_ + "/trust.lock"), 0664u);
  EXPECT_EQ(mode(dir_ + "/certificates"), 02775u);  // set-group-ID passed on by the folder
  EXPECT_EQ(mode(dir_ + "/certificates/" + store_.Certificates().at(0).fingerprint + ".crt"),
            0664u);
}

TEST(StoreLock, WaitsABoundedTimeForAnotherHolder) {
  tillkit::testing::TempPrefix prefix;
  const std::string path = prefix.dir() + "/trust.lock";
  // Both locks live in one process and must still exclude each other, so a lock held on behalf of
  // the whole process, as fcntl record locks are, would not pass.
  StoreLock holder, waiter;
  std::string error;
  ASSERT_TRUE(holder.Acquire(path, std::chrono::milliseconds(0), error)) << error;
  const auto start = std::chrono::steady_clock::now();
  // The holder does not let go, so this has to wait the full 200 ms and then give up. The upper
  // limit of 5 s is wide to allow for a slow machine.
  EXPECT_FALSE(waiter.Acquire(path, std::chrono::milliseconds(200), error));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  holder.Release();
  // With no waiting time the lock must be had at the first try, which shows that Release really
  // freed it.
  EXPECT_TRUE(waiter.Acquire(path, std::chrono::milliseconds(0), error)) << error;
}

}  // namespace
}  // namespace printd
