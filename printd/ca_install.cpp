// SPDX-License-Identifier: Apache-2.0
#include "printd/ca_install.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "printd/child_program.h"
#include "printd/local_tls.h"
#include "printd/network_info.h"
#include "printd/user_account.h"

namespace printd {
namespace {

namespace fs = std::filesystem;

// Installs and removes a user's local certificate authority in NSS databases, through certutil,
// and in the system store, through update-ca-certificates. InstallCa and RemoveCa both settle
// first which user is meant, then derive the databases, the nickname and the system file name from
// that account, so removal looks for what installation wrote. Commands go through Run, which can
// drop from root to that user. Outcomes gather as text in the caller's lines, and a failure in one
// database does not stop the next.
constexpr char kSystemStore[] = "/usr/local/share/ca-certificates";

// The user whose CA is meant: the one who ran sudo, else the one running.
std::optional<UserAccount> TargetUser() {
  if (::getuid() == 0) {
    // SUDO_USER counts only for root; when it is unset, empty or unknown to UserByName, the
    // running uid decides.
    if (const char* sudo_user = std::getenv("SUDO_USER"); sudo_user && *sudo_user) {
      if (auto user = UserByName(sudo_user)) return user;
    }
  }
  return UserById(::getuid());
}

// Runs a program (no shell: paths are never parsed), as `as` when that is another user; its status.
int Run(std::vector<std::string> args, const std::optional<UserAccount>& as = std::nullopt) {
  // Only root can switch users; otherwise the command runs unchanged. For uid 1000 and gid 1000,
  // certutil -N becomes setpriv --reuid=1000 --regid=1000 --init-groups -- certutil -N, so the
  // files it makes belong to the user.
  if (as && as->uid != ::getuid() && ::getuid() == 0) {
    args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(as->uid),
                               "--regid=" + std::to_string(as->gid), "--init-groups", "--"});
  }
  return RunProgram(args);
}

std::string Nickname(const UserAccount& user) {
  return "tillkit-printd local CA (" + user.name + "@" + HostName() + ")";
}

// The NSS databases of the user: Chromium's, and each Firefox profile that has one.
std::vector<std::string> UserDatabases(const UserAccount& user) {
  std::vector<std::string> dbs = {user.home + "/.pki/nssdb"};
  std::error_code ec;
  // Without a Firefox folder the error goes to ec and the loop runs zero times.
  for (const auto& profile : fs::directory_iterator(user.home + "/.mozilla/firefox", ec)) {
    if (fs::exists(profile.path() / "cert9.db", ec)) dbs.push_back(profile.path().string());
  }
  return dbs;
}

// One file per user: "ana" gives tillkit-printd-ana.crt. update-ca-certificates takes only names
// ending in .crt.
std::string SystemFile(const UserAccount& user) {
  return std::string(kSystemStore) + "/tillkit-printd-" + user.name + ".crt";
}

// 127 is RunProgram's status for a program that could not start; any other, even a failure, shows
// that certutil is there.
bool HaveCertutil() { return Run({"certutil", "-H"}) != 127; }

}  // namespace

bool InstallCa(const CaInstallOptions& options, std::vector<std::string>& lines) {
  const std::optional<UserAccount> user = TargetUser();
  if (!user) {
    lines.push_back("cannot tell whose certificate authority to install");
    return false;
  }
  // The user's own folder, even under sudo (HOME may be root's there).
  std::string dir = TlsDir();
  if (user->uid != ::getuid()) dir = user->home + "/.local/state/tillkit-printd/tls";
  TlsFiles files;
  std::string made, error;
  // Runs only when the user is the running one; under sudo nothing is generated, so the check for
  // ca.crt below decides.
  if (user->uid == ::getuid() && !EnsureLocalTls(dir, files, made, error)) {
    lines.push_back(error);
    return false;
  }
  const std::string ca = dir + "/ca.crt";
  if (!fs::exists(ca)) {
    lines.push_back("no local certificate authority at " + ca + ": start tillkit-printd once as " +
                    user->name);
    return false;
  }
  bool ok = true;
  if (!HaveCertutil()) {
    lines.push_back(
        "certutil is missing (Debian: libnss3-tools): the browsers' databases were left alone");
    ok = false;
  } else {
    const std::vector<std::string> dbs =
        options.nss_dbs.empty() ? UserDatabases(*user) : options.nss_dbs;
    for (const std::string& db : dbs) {
      std::error_code ec;
      if (!fs::exists(db + "/cert9.db", ec)) {
        fs::create_directories(db, ec);
        // Root has just made the folder, so it is handed over before certutil, running as the
        // user, writes into it.
        if (user->uid != ::getuid()) Run({"chown", user->name + ":", db});
        if (Run({"certutil", "-N", "--empty-password", "-d", "sql:" + db}, user) != 0) {
          lines.push_back("cannot make the NSS database " + db);
          ok = false;
          continue;
        }
      }
      // The status is ignored, since on a first install there is nothing to delete.
      Run({"certutil", "-D", "-d", "sql:" + db, "-n", Nickname(*user)},
          user);  // an older CA of the name
      if (Run({"certutil", "-A", "-d", "sql:" + db, "-n", Nickname(*user), "-t", "C,,", "-i", ca},
              user) == 0) {
        lines.push_back("trusted by the browsers reading " + db);
      } else {
        lines.push_back("certutil could not add the certificate authority to " + db);
        ok = false;
      }
    }
  }
  if (options.system) {
    // Not being root adds a hint but leaves ok as it was.
    if (::getuid() != 0) {
      lines.push_back("the system store takes root: sudo tillkit-printd install-ca");
    } else {
      std::error_code ec;
      fs::create_directories(kSystemStore, ec);
      fs::copy_file(ca, SystemFile(*user), fs::copy_options::overwrite_existing, ec);
      // A failed copy skips the update command, and its reason is appended to the line.
      if (ec || Run({"update-ca-certificates"}) != 0) {
        lines.push_back("cannot add the certificate authority to the system store" +
                        (ec ? ": " + ec.message() : ""));
        ok = false;
      } else {
        lines.push_back("trusted by the system store: " + SystemFile(*user));
      }
    }
  }
  return ok;
}

bool RemoveCa(const CaInstallOptions& options, std::vector<std::string>& lines) {
  const std::optional<UserAccount> user = TargetUser();
  if (!user) return false;
  bool ok = true;
  if (HaveCertutil()) {
    const std::vector<std::string> dbs =
        options.nss_dbs.empty() ? UserDatabases(*user) : options.nss_dbs;
    for (const std::string& db : dbs) {
      // Unlike installation, removal never makes a missing database.
      if (!fs::exists(db + "/cert9.db")) continue;
      // A failed deletion adds no line and leaves ok alone, as the nickname may simply be absent.
      if (Run({"certutil", "-D", "-d", "sql:" + db, "-n", Nickname(*user)}, user) == 0) {
        lines.push_back("no longer trusted by the browsers reading " + db);
      }
    }
  }
  if (options.system && ::getuid() == 0 && fs::exists(SystemFile(*user))) {
    std::error_code ec;
    fs::remove(SystemFile(*user), ec);
    if (ec || Run({"update-ca-certificates", "--fresh"}) != 0) {
      lines.push_back("cannot take the certificate authority out of the system store");
      ok = false;
    } else {
      lines.push_back("no longer trusted by the system store");
    }
  }
  if (lines.empty()) lines.push_back("the certificate authority was not installed");
  return ok;
}

}  // namespace printd
