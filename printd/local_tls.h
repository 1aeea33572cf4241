// SPDX-License-Identifier: Apache-2.0
// The service's own certificate authority and its server certificate, so that https pages (which may
// only open wss://) reach it. Made at the first start, in a folder only the service's user can read
// ($XDG_STATE_HOME/tillkit-printd/tls, else ~/.local/state/tillkit-printd/tls): the CA's key never
// leaves it. The CA may only vouch for this machine's loopback names (a name constraint: localhost,
// 127.0.0.0/8, ::1), so that trusting it, as `tillkit-printd install-ca` makes browsers do, lets no
// one impersonate any other site even should its key leak. The server certificate (localhost,
// 127.0.0.1, ::1) lasts 397 days and is made anew at a start within 30 days of its end; the CA lasts
// ten years and is made anew (and must be installed again) within 30 days of its end.
// Keys are ECDSA P-256, signatures SHA-256.
#pragma once

#include <string>

namespace printd {

struct TlsFiles {
  std::string dir;
  std::string ca_certificate;  // PEM, what install-ca hands to browsers
  std::string server_chain;    // the server certificate, then the CA's
  std::string server_key;
};

// The folder the TLS files of this user live in.
std::string TlsDir();

// Makes or renews the files in dir as above; `made` says what was made ("" when nothing). False with
// error when they cannot be made or read.
bool EnsureLocalTls(const std::string& dir, TlsFiles& files, std::string& made, std::string& error);

}  // namespace printd
