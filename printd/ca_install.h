// SPDX-License-Identifier: Apache-2.0
// Putting the service's local CA (local_tls.h) where Debian's browsers and tools trust it, and taking
// it away again: the NSS databases that Chromium (~/.pki/nssdb, made when missing) and each Firefox
// profile read, through certutil (libnss3-tools), and, run as root, the system store
// (/usr/local/share/ca-certificates, update-ca-certificates) that curl, Node, Python and the like read.
// Under sudo the invoking user's CA is the one installed, in that user's databases too.
#pragma once

#include <string>
#include <vector>

namespace printd {

struct CaInstallOptions {
  std::vector<std::string> nss_dbs;  // given: only these (made when missing); empty: the user's own
  bool system = true;                // the system store too, when running as root
};

// Each line says what was done or why not; false when anything failed.
bool InstallCa(const CaInstallOptions& options, std::vector<std::string>& lines);
bool RemoveCa(const CaInstallOptions& options, std::vector<std::string>& lines);

}  // namespace printd
