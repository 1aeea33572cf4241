// SPDX-License-Identifier: Apache-2.0
// harvo: the printer driver setup program. Without arguments its window opens; `--script FILE` runs
// the windows under the script host; the commands (cli.h) run the same logic headless.
#include <iostream>
#include <string>
#include <vector>

#include "harvo/cli.h"
#include "harvo/setup_shell/harvo_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return RunHarvoWindows(argv[0], std::nullopt);
  if (args[0] == "--script") {
    if (args.size() != 2) {
      std::cerr << "usage: harvo --script FILE   (FILE - reads standard input)\n";
      return 2;
    }
    return RunHarvoWindows(argv[0], args[1]);
  }
  if (!harvo::IsCommand(args[0])) {
    if (args[0] != "--help" && args[0] != "-h")
      std::cerr << "harvo: unknown command \"" << args[0] << "\"\n";
    std::cerr << "usage: harvo                  (the window)\n       harvo --script FILE\n"
              << harvo::UsageText();
    return 2;
  }
  return harvo::RunCommand(args, std::cout, std::cerr);
}
