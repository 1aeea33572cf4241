// SPDX-License-Identifier: Apache-2.0
// tillkit-printd-consent: asks the person at the till whether a web page may print.
//
//   tillkit-printd-consent [--script FILE] ORIGIN
//
// Prints one line on standard output and exits 0: "allow", "allow remember", "block" or
// "block remember". Exits 2 on a bad command line, and 3 with nothing printed when there is no
// desktop to ask on (neither DISPLAY nor WAYLAND_DISPLAY is set): the service then refuses the page
// as it does on a headless till. `--script FILE` runs the dialog under the script host (tests,
// screenshots), whose transcript shares standard output with the answer.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/program.h"
#include "printd/desktop/consent_dialog.h"

namespace {

constexpr char kUsage[] = "usage: tillkit-printd-consent [--script FILE] ORIGIN\n";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> script;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 3 && args[0] == "--script") {
    script = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 1 || args[0].rfind("-", 0) == 0) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string& origin = args[0];
  if (!printd::desktop::AcceptableOrigin(origin)) {
    std::cerr
        << "tillkit-printd-consent: the origin must be printable ASCII, as a browser sends it\n";
    return 2;
  }
  // Without a desktop the window would open on no screen and the page would wait for nothing.
  if (!script && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::cerr
        << "tillkit-printd-consent: no desktop to ask on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
    return 3;
  }
  printd::desktop::ConsentApp app(origin, std::cout);
  return dlg::RunApplication(app, argv[0], script);
}
