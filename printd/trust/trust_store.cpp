// SPDX-License-Identifier: Apache-2.0
#include "printd/trust/trust_store.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <system_error>

#include "platform/durable_file.h"
#include "printd/trust/origin.h"
#include "printd/trust/store_lock.h"

namespace printd {
namespace {

// Keeps each trusted certificate in a .crt file and the origin decisions in one text file, and
// answers from them whether a page's certificate chain or origin is accepted. Questions go through
// Current, which stamps the files and reuses the parsed snapshot while the stamps stay the same.
// Changes take the lock file and write or remove files without touching the cached snapshot, so
// the next question learns of them from the stamps, just as it does when another process made
// them. A caller's shared_ptr keeps its snapshot alive while another thread puts a newer one in
// place.
constexpr char kCertificatesDir[] = "certificates";
constexpr char kOriginsFile[] = "origins";
constexpr char kLockFile[] = "trust.lock";
constexpr auto kLockWait = std::chrono::seconds(10);
// Far more than any certificate or list of origins; a bigger file is not one of ours.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;

// error may be null, for callers that treat an unreadable file as absent. An empty file succeeds
// with empty contents: inserting nothing marks only buffer as failed, and that state is not
// consulted. Exactly 1048576 bytes still pass.
bool ReadSmallFile(const std::string& path, std::string& contents, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = path + ": " + std::generic_category().message(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  contents = buffer.str();
  if (contents.size() > kMaxFileSize) {
    if (error) *error = path + ": too big for a certificate";
    return false;
  }
  return true;
}

bool IsCertificateFileName(std::string_view name) {
  return name.size() > 4 && name.front() != '.' && name.substr(name.size() - 4) == ".crt";
}

// A directory that cannot be opened gives an empty list, so a store to which no certificate was
// ever added needs no special case.
std::vector<std::string> CertificateFileNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsCertificateFileName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  // readdir promises no order, and Current compares the stamps position by position: unsorted
  // names could look like a change when there was none.
  std::sort(names.begin(), names.end());
  return names;
}

std::string_view Trim(std::string_view text) {
  // The cast matters for bytes above 127: where char is signed they would be negative, for which
  // isspace is undefined.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Compares the text exactly, so origin must already have gone through NormalizeOrigin, as those in
// the rules have.
std::vector<OriginRule>::iterator FindOrigin(std::vector<OriginRule>& rules,
                                             const std::string& origin) {
  return std::find_if(rules.begin(), rules.end(),
                      [&](const OriginRule& rule) { return rule.origin == origin; });
}

// Lines the store did not write (a hand edit gone wrong) are passed over rather than failing every
// page; the next change writes the file without them.
std::vector<OriginRule> ParseOrigins(std::string_view text) {
  std::vector<OriginRule> rules;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const std::size_t space = trimmed.find_first_of(" \t");
    // The line is trimmed already, so no space means a single word with no origin after it.
    if (space == std::string_view::npos) continue;
    const std::string_view word = trimmed.substr(0, space);
    OriginDecision decision;
    if (word == "allow") {
      decision = OriginDecision::kAllowed;
    } else if (word == "deny") {
      decision = OriginDecision::kDenied;
    } else {
      continue;
    }
    const auto origin = NormalizeOrigin(trimmed.substr(space));
    if (!origin) continue;
    const auto same = FindOrigin(rules, *origin);
    if (same != rules.end()) {
      // The last line for an origin wins: \"allow\" and later \"deny\" for the same one leave a
      // single rule, denied. So an origin appears once in the list, and Decide may stop at the
      // first match.
      same->decision = decision;
    } else {
      rules.push_back({*origin, decision});
    }
  }
  return rules;
}

std::string FormatOrigins(const std::vector<OriginRule>& rules) {
  std::string text =
      "# Web origins for tillkit-printd: \"allow\" lets the pages of an origin ask, \"deny\" turns them away\n"
      "# without asking. Kept by tillkit-printd's trust commands; one decision a line.\n";
  for (const OriginRule& rule : rules) {
    // Whatever is not kAllowed is written as \"deny\". kUnknown does not get here: ParseOrigins
    // never yields it, and SetOrigin erases the rule instead of storing it.
    text += rule.decision == OriginDecision::kAllowed ? "allow " : "deny ";
    text += rule.origin;
    text += '\n';
  }
  return text;
}

// file_name is kept because a file copied in by hand need not be named after its fingerprint, and
// removal has to delete the file that is really there.
struct StoredCertificate {
  Certificate certificate;
  TrustedCertificate info;
  std::string file_name;
};

// Brings a fingerprint to the form the stored ones are compared in: \"AB:CD:12:34\" becomes
// \"abcd1234\". It does not check that the characters are hexadecimal digits; RemoveCertificate
// does.
std::string Hex(std::string_view text) {
  std::string hex;
  for (const char c : text) {
    if (c == ':') continue;
    hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hex;
}

}  // namespace

// Current compares whole lists of these, so a file that appears, disappears or is renamed counts
// as a change just as an edited one does.
struct TrustStore::FileStamp {
  std::string name;
  ino_t inode;
  off_t size;
  std::int64_t mtime_ns;
  bool operator==(const FileStamp& other) const {
    return name == other.name && inode == other.inode && size == other.size &&
           mtime_ns == other.mtime_ns;
  }
};

// Filled by Load and handed out as pointer to const, so threads can read one snapshot together
// without holding the mutex.
struct TrustStore::Snapshot {
  std::vector<StoredCertificate> certificates;  // by common name, then fingerprint
  std::vector<OriginRule> origins;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> anchors{X509_STORE_new(),
                                                                  &X509_STORE_free};
};

TrustStore::TrustStore(std::string dir)
    : dir_(std::move(dir)),
      certificates_dir_(dir_ + "/" + kCertificatesDir),
      origins_path_(dir_ + "/" + kOriginsFile) {}

TrustStore::~TrustStore() = default;

// A file's inode, size and mtime tell that it changed, except within one tick of the file system's
// clock (up to a second or two on some): two changes in the same tick that give the same size may
// also give the freed inode again. So while a file is that new, the stamps are not believed and the
// files are read at every look, as git does with its index.
constexpr std::int64_t kRacyNanoseconds = 2'000'000'000;

std::vector<TrustStore::FileStamp> TrustStore::StampFiles() const {
  std::vector<FileStamp> stamps;
  const auto stamp = [&](const std::string& name, const std::string& path) {
    struct stat st;
    // A missing file simply has no stamp; when it is created later, the list grows and the stamps
    // differ.
    if (::stat(path.c_str(), &st) != 0) return;
    stamps.push_back(
        {name, st.st_ino, st.st_size,
         static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  };
  stamp(kOriginsFile, origins_path_);
  for (const std::string& name : CertificateFileNames(certificates_dir_))
    stamp(name, certificates_dir_ + "/" + name);
  return stamps;
}

// Reads everything from disk without the cache. A file that cannot be read or parsed is left out,
// and the others still count.
std::shared_ptr<const TrustStore::Snapshot> TrustStore::Load() const {
  auto snapshot = std::make_shared<Snapshot>();
  std::string text;
  if (ReadSmallFile(origins_path_, text, nullptr)) snapshot->origins = ParseOrigins(text);
  for (const std::string& name : CertificateFileNames(certificates_dir_)) {
    if (!ReadSmallFile(certificates_dir_ + "/" + name, text, nullptr)) continue;
    auto certificate = ReadCertificate(text);
    if (!certificate) continue;
    // Taken before the certificate is moved into the list below.
    TrustedCertificate info{certificate->Fingerprint(), certificate->CommonName(),
                            certificate->NotAfter()};
    // The X509_STORE takes its own reference, so the anchor stays valid after the move.
    X509_STORE_add_cert(snapshot->anchors.get(), certificate->get());  // a second copy is no error
    snapshot->certificates.push_back({std::move(*certificate), std::move(info), name});
  }
  // Parsing failures leave entries in this thread's OpenSSL error queue, where later code could
  // take them for its own.
  ERR_clear_error();
  // Equal names are ordered by fingerprint, which puts copies of one certificate side by side;
  // Certificates relies on that to list it once.
  std::sort(snapshot->certificates.begin(), snapshot->certificates.end(),
            [](const auto& a, const auto& b) {
              return std::tie(a.info.common_name, a.info.fingerprint) <
                     std::tie(b.info.common_name, b.info.fingerprint);
            });
  return snapshot;
}

std::shared_ptr<const TrustStore::Snapshot> TrustStore::Current() const {
  // Held during the reading too, so threads that ask at the same moment wait for one load instead
  // of each doing their own.
  std::lock_guard<std::mutex> hold(mutex_);
  // Stamped before reading: a change made meanwhile makes the next look read again.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::vector<FileStamp> stamps = StampFiles();
  if (!snapshot_ || racy_ || stamps != stamps_) {
    snapshot_ = Load();
    // With the clock at 100 s, the limit is 98 s: a file changed at 99 s sets racy_, and the next
    // look reads again. If that look comes at 102 s, the limit is 100 s, racy_ is cleared, and
    // later looks trust the stamps.
    const std::int64_t recent =
        static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - kRacyNanoseconds;
    racy_ = std::any_of(stamps.begin(), stamps.end(),
                        [&](const FileStamp& s) { return s.mtime_ns >= recent; });
    stamps_ = std::move(stamps);
    // Counts loads, not differences: a reading forced by racy_ raises it even when the contents
    // are the same.
    ++generation_;
  }
  return snapshot_;
}

// Does not look at the files itself, so a change on disk shows in the number only after a question
// has gone through Current.
std::uint64_t TrustStore::generation() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return generation_;
}

// The caller owns the StoreLock, so the lock lasts over the caller's own reading and writing and
// ends with its scope. The directory is made first because the lock file lies in it.
bool TrustStore::Lock(StoreLock& lock, std::string& error) const {
  if (!tillkit::MakeDirectoryDurably(dir_, error) ||
      !lock.Acquire(dir_ + "/" + kLockFile, kLockWait, error)) {
    return false;
  }
  // Under the lock no writer is at work: a temporary file is what a killed writer left.
  std::error_code ignored;
  // certificates_dir_ may not exist yet; given an error_code, the iterator then equals the end and
  // the loop body does not run.
  for (const std::string& folder : {dir_, certificates_dir_}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
        std::filesystem::remove(entry.path(), ignored);
      }
    }
  }
  return true;
}

bool TrustStore::AddCertificateFile(const std::string& path, TrustedCertificate* added,
                                    std::string& error) {
  std::string bytes;
  if (!ReadSmallFile(path, bytes, &error)) return false;
  if (!AddCertificate(bytes, added, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool TrustStore::AddCertificate(std::string_view file_bytes, TrustedCertificate* added,
                                std::string& error) {
  // Parsed before the lock is taken, so unusable input neither waits for another writer nor
  // creates a directory.
  const auto certificate = ReadCertificate(file_bytes);
  if (!certificate) {
    error = "not an X.509 certificate (PEM or DER)";
    return false;
  }
  const TrustedCertificate info{certificate->Fingerprint(), certificate->CommonName(),
                                certificate->NotAfter()};
  StoreLock lock;
  // The file is named after the fingerprint, so adding a certificate again replaces its file
  // instead of making a second one. It is written from the parsed certificate, so DER input is
  // stored as PEM.
  if (!Lock(lock, error) || !tillkit::MakeDirectoryDurably(certificates_dir_, error) ||
      !tillkit::WriteFileDurably(certificates_dir_ + "/" + info.fingerprint + ".crt",
                                 certificate->Pem(), error)) {
    return false;
  }
  if (added) *added = info;
  return true;
}

bool TrustStore::RemoveCertificate(std::string_view which, TrustedCertificate* removed,
                                   std::string& error) {
  StoreLock lock;
  if (!Lock(lock, error)) return false;
  // Load rather than Current: the decision rests on the files as they are under the lock.
  const auto snapshot = Load();
  const std::string hex = Hex(which);
  const bool all_hex =
      !hex.empty() && std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(c); });
  // \"AB:CD:12:34\" has 8 digits and matches any fingerprint that begins so. \"cafe\" is too short
  // for that and can match only as a common name; if it does not, the error adds the hint.
  const bool by_fingerprint = all_hex && hex.size() >= 8;
  // Collects fingerprints, not files, so two copies of one certificate are a single match, while
  // two certificates sharing a common name are refused as ambiguous.
  std::set<std::string> matched;
  const StoredCertificate* match = nullptr;
  for (const StoredCertificate& stored : snapshot->certificates) {
    if ((by_fingerprint && stored.info.fingerprint.compare(0, hex.size(), hex) == 0) ||
        stored.info.common_name == which) {
      matched.insert(stored.info.fingerprint);
      // Points into snapshot, which lives until the function returns.
      match = &stored;
    }
  }
  const std::string quoted = "\"" + std::string(which) + "\"";
  if (matched.empty()) {
    error = "no trusted certificate has the fingerprint or common name " + quoted;
    if (all_hex && !by_fingerprint)
      error += " (give at least 8 hexadecimal digits of a fingerprint)";
    return false;
  }
  if (matched.size() > 1) {
    error = quoted + " matches " + std::to_string(matched.size()) + " trusted certificates:";
    for (const StoredCertificate& stored : snapshot->certificates) {
      if (matched.count(stored.info.fingerprint)) {
        error += " " + stored.info.fingerprint + " (" + stored.info.common_name + ")";
      }
    }
    error += "; give more of the fingerprint";
    return false;
  }
  // The same certificate may lie in the directory under more than one name (copied in by hand).
  for (const StoredCertificate& stored : snapshot->certificates) {
    // A failure stops here with the earlier copies already deleted; calling again finds the ones
    // that remain.
    if (stored.info.fingerprint == match->info.fingerprint &&
        !tillkit::RemoveFileDurably(certificates_dir_ + "/" + stored.file_name, error)) {
      return false;
    }
  }
  if (removed) *removed = match->info;
  return true;
}

bool TrustStore::SetOrigin(std::string_view origin, OriginDecision decision, std::string& error) {
  const auto normalized = NormalizeOrigin(origin, &error);
  if (!normalized) return false;
  StoreLock lock;
  if (!Lock(lock, error)) return false;
  std::string text;
  std::vector<OriginRule> rules;
  // Read under the lock, so a decision another process has just written is kept. Without a file
  // the rules start empty, and the first decision creates it.
  if (ReadSmallFile(origins_path_, text, nullptr)) rules = ParseOrigins(text);
  const auto same = FindOrigin(rules, *normalized);
  // kUnknown means forgetting the recorded decision, and it is an error when there is none.
  if (decision == OriginDecision::kUnknown) {
    if (same == rules.end()) {
      error = "no decision is recorded for " + *normalized;
      return false;
    }
    rules.erase(same);
  } else if (same != rules.end()) {
    // Nothing to write, so the file keeps its stamp and this call causes no new load.
    if (same->decision == decision) return true;
    same->decision = decision;
  } else {
    rules.push_back({*normalized, decision});
  }
  return tillkit::WriteFileDurably(dir_ + "/" + kOriginsFile, FormatOrigins(rules), error);
}

std::vector<TrustedCertificate> TrustStore::Certificates() const {
  const auto snapshot = Current();
  std::vector<TrustedCertificate> list;
  for (const StoredCertificate& stored : snapshot->certificates) {
    // The same certificate may lie there twice, under its own name and one given by hand.
    if (list.empty() || list.back().fingerprint != stored.info.fingerprint)
      list.push_back(stored.info);
  }
  return list;
}

// The temporary shared_ptr lives until the vector has been copied, so the result does not depend
// on the snapshot.
std::vector<OriginRule> TrustStore::Origins() const { return Current()->origins; }

OriginDecision TrustStore::Decide(std::string_view origin) const {
  const auto normalized = NormalizeOrigin(origin);
  // Text that is no origin gets the same answer as an origin without a decision.
  if (!normalized) return OriginDecision::kUnknown;
  const auto snapshot = Current();
  for (const OriginRule& rule : snapshot->origins) {
    if (rule.origin == *normalized) return rule.decision;
  }
  return OriginDecision::kUnknown;
}

bool TrustStore::IsTrusted(const std::vector<Certificate>& chain,
                           std::chrono::system_clock::time_point now, std::string* why) const {
  // Held to the end of the function, so the anchors outlive the verification even if another
  // thread loads a new snapshot meanwhile.
  const auto snapshot = Current();
  if (chain.empty()) {
    if (why) *why = "no certificate";
    return false;
  }
  if (snapshot->certificates.empty()) {
    if (why) *why = "no certificate is trusted";
    return false;
  }
  const auto free_stack = [](STACK_OF(X509) * stack) {
    sk_X509_free(stack);
  };  // the certificates stay the page's
  std::unique_ptr<STACK_OF(X509), decltype(free_stack)> intermediates(sk_X509_new_null(),
                                                                      free_stack);
  // Starts at 1 because chain[0] is the certificate being verified. The others only help to build
  // a path; they do not become anchors.
  for (std::size_t i = 1; i < chain.size(); ++i) sk_X509_push(intermediates.get(), chain[i].get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  if (!context || !X509_STORE_CTX_init(context.get(), snapshot->anchors.get(), chain[0].get(),
                                       intermediates.get())) {
    ERR_clear_error();
    if (why) *why = "out of memory";
    return false;
  }
  // A get0 function: the parameters belong to the context and must not be freed here.
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  // Any trusted certificate is an anchor, also a site's own certificate that no CA of ours issued.
  X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
  // No particular use, such as TLS server, is demanded of the certificate.
  X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_ANY);
  // Without this OpenSSL would judge the validity dates by the system clock instead of the
  // caller's now.
  X509_VERIFY_PARAM_set_time(parameters, std::chrono::system_clock::to_time_t(now));
  // The result can be negative on an internal error, so only exactly 1 counts as trusted.
  const bool trusted = X509_verify_cert(context.get()) == 1;
  if (!trusted && why)
    *why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
  ERR_clear_error();
  return trusted;
}

}  // namespace printd
