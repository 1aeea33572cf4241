// SPDX-License-Identifier: Apache-2.0
// nerolf: the OPOS configuration and test tool. Without arguments the window opens; `--script FILE`
// runs the windows under the script host; commands run headless.
#include <iostream>
#include <string>
#include <vector>

#include "nerolf/cli.h"
#include "nerolf/config_ui/nerolf_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return RunNerolfWindows(argv[0], std::nullopt);
  if (args[0] == "--script") {
    if (args.size() != 2) {
      std::cerr << "usage: nerolf --script FILE   (FILE - reads standard input)\n";
      return 2;
    }
    return RunNerolfWindows(argv[0], args[1]);
  }
  return nerolf::RunCommand(args, std::cout, std::cerr);
}
