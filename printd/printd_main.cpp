// SPDX-License-Identifier: Apache-2.0
// tillkit-printd: the local print service for web POS apps, and the commands that say which pages
// it trusts.
//
//   tillkit-printd [--foreground] [--port N]... [--secure-port N]... [--max-connections N]
//   tillkit-printd trust add FILE.crt | trust list | trust remove FINGERPRINT|NAME
//   tillkit-printd allow ORIGIN | deny ORIGIN | forget ORIGIN | list
//   tillkit-printd install-ca | remove-ca [--nssdb DIR]... [--no-system]
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "printd/ca_install.h"
#include "printd/local_tls.h"
#include "printd/print_service.h"
#include "printd/trust/trust_store.h"

namespace {

// Picks a command from the first argument and, when it names none, reads the options and runs the
// service. The trust and origin commands change a TrustStore in the same directory the service
// opens, without starting the service. Exit status is 0 for success, 1 for a change that was
// refused or failed, and 2 for a command line that does not parse; the service returns its own.
constexpr char kUsage[] =
    "usage: tillkit-printd [--foreground] [--port N]... [--secure-port N]... [--max-connections N]\n"
    "       tillkit-printd trust add FILE.crt | trust list | trust remove FINGERPRINT|NAME\n"
    "       tillkit-printd allow ORIGIN | deny ORIGIN | forget ORIGIN | list\n"
    "       tillkit-printd install-ca | remove-ca [--nssdb DIR]... [--no-system]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Used by the commands and the service alike; if the two differed, a decision made on the command
// line would not be where the service looks.
std::string StateDir() { return tillkit::PrefixDir() + "/printd"; }

// A change refused: why, on standard error, and what it takes when the files are not ours to change.
int Refused(const std::string& error) {
  std::cerr << "tillkit-printd: " << error << "\n";
  // Goes by the wording of the error, so the hint appears only if the store passes the system's
  // English message on.
  if (error.find("Permission denied") != std::string::npos) {
    std::cerr
        << "tillkit-printd: changing which pages may print takes the tillkit group (sudo adduser USER tillkit)\n";
  }
  return 1;
}

// The date is in UTC: a certificate that ends at 00:30 on 1 January 2030 in a UTC+1 zone is listed
// as 2029-12-31. The text takes 10 characters and a terminator, well within the buffer.
std::string DateOf(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

int Trust(const std::vector<std::string>& args) {
  printd::TrustStore store(StateDir());
  std::string error;
  // args[0] is the word "trust" itself, so list needs exactly two arguments, and add and remove
  // exactly three. Any other count or word ends in the usage text.
  if (args.size() == 2 && args[1] == "list") {
    for (const auto& certificate : store.Certificates()) {
      std::cout << certificate.fingerprint << "\t" << certificate.common_name << "\t"
                << DateOf(certificate.not_after) << "\n";
    }
    return 0;
  }
  if (args.size() == 3 && args[1] == "add") {
    printd::TrustedCertificate added;
    if (!store.AddCertificateFile(args[2], &added, error)) return Refused(error);
    std::cout << "trusted: " << added.fingerprint << " " << added.common_name << "\n";
    return 0;
  }
  if (args.size() == 3 && args[1] == "remove") {
    printd::TrustedCertificate removed;
    if (!store.RemoveCertificate(args[2], &removed, error)) return Refused(error);
    std::cout << "no longer trusted: " << removed.fingerprint << " " << removed.common_name << "\n";
    return 0;
  }
  return Usage();
}

int Origins(const std::vector<std::string>& args) {
  printd::TrustStore store(StateDir());
  std::string error;
  if (args.size() == 1 && args[0] == "list") {
    for (const auto& rule : store.Origins()) {
      // Two words cover the decisions: whatever is not kAllowed is listed as deny.
      std::cout << (rule.decision == printd::OriginDecision::kAllowed ? "allow" : "deny") << "\t"
                << rule.origin << "\n";
    }
    return 0;
  }
  if (args.size() != 2) return Usage();
  // Left unset here, since each branch below either sets it or returns.
  printd::OriginDecision decision;
  if (args[0] == "allow")
    decision = printd::OriginDecision::kAllowed;
  else if (args[0] == "deny")
    decision = printd::OriginDecision::kDenied;
  else if (args[0] == "forget")
    decision = printd::OriginDecision::kUnknown;
  else
    return Usage();
  // Forgetting goes the same way as allowing and denying, with kUnknown as the decision.
  if (!store.SetOrigin(args[1], decision, error)) return Refused(error);
  return 0;
}

int Certificates(const std::vector<std::string>& args) {
  printd::CaInstallOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The value is consumed by the ++i. A last --nssdb without a directory fails the bound check
    // and falls through to the usage text, before anything is installed or removed.
    if (args[i] == "--nssdb" && i + 1 < args.size())
      options.nss_dbs.push_back(args[++i]);
    else if (args[i] == "--no-system")
      options.system = false;
    else
      return Usage();
  }
  std::vector<std::string> lines;
  // main lets just two words through to here, so anything but install-ca means remove-ca. The
  // lines are printed on failure too, and the result sets the exit status.
  const bool ok = args[0] == "install-ca" ? printd::InstallCa(options, lines)
                                          : printd::RemoveCa(options, lines);
  for (const std::string& line : lines) std::cout << line << "\n";
  return ok ? 0 : 1;
}

bool ParseCount(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  // strtol stops at the first character it cannot use: "8182" leaves end at the terminator and
  // passes, "81x" leaves it at the x and fails. Empty text also ends at the terminator, so it is
  // tested separately. A number too big for long comes back as the largest or smallest long, which
  // the limits used here reject. value is written even when the result is false.
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Commands are recognised in first place only; after an option such as --port the same word is
  // an unknown argument.
  if (!args.empty() && args[0] == "trust") return Trust(args);
  if (!args.empty() && (args[0] == "install-ca" || args[0] == "remove-ca"))
    return Certificates(args);
  if (!args.empty() &&
      (args[0] == "allow" || args[0] == "deny" || args[0] == "forget" || args[0] == "list")) {
    return Origins(args);
  }
  printd::ServiceOptions options;
  options.state_dir = StateDir();
  options.tls_dir = printd::TlsDir();
  std::vector<unsigned short> ports, secure_ports;
  for (std::size_t i = 0; i < args.size(); ++i) {
    long value = 0;
    if (args[i] == "--foreground")
      continue;  // the service never leaves the foreground; kept for scripts
    // The bound is tested before args[i + 1] is read. A missing or bad value makes the condition
    // false, and the argument then falls through to the usage text. The range check also makes the
    // cast to unsigned short lossless.
    if (args[i] == "--port" && i + 1 < args.size() && ParseCount(args[i + 1], 0, 65535, value)) {
      ports.push_back(static_cast<unsigned short>(value));
      ++i;
    } else if (args[i] == "--secure-port" && i + 1 < args.size() &&
               ParseCount(args[i + 1], 0, 65535, value)) {
      secure_ports.push_back(static_cast<unsigned short>(value));
      ++i;
    } else if (args[i] == "--max-connections" && i + 1 < args.size() &&
               ParseCount(args[i + 1], 1, 10000, value)) {
      options.max_connections = static_cast<int>(value);
      ++i;
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      return Usage();
    }
  }
  // Ports given replace both lists: a service started on its own ports takes no default one.
  if (!ports.empty() || !secure_ports.empty()) {
    options.ports = ports.empty() ? options.ports : ports;
    options.secure_ports = secure_ports;
  }
  return printd::RunService(options);
}
