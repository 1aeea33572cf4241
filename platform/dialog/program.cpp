// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/program.h"

#include <iostream>

#include "platform/dialog/qt_view.h"
#include "platform/dialog/script_host.h"

namespace dlg {

// Works out a display name from the program path, then runs the application object's start and
// exit steps under the script host or the GUI host, depending on whether a script was given.
std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // Only the last extension goes, and a leading dot stays: "a.b.exe" gives "a.b", ".tool" stays
  // ".tool".
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

int RunApplication(CWinApp& app, const char* argv0, const std::optional<std::string>& script) {
  if (app.m_pszAppName.empty()) app.m_pszAppName = ProgramName(argv0);
  auto program = [&app] {
    app.InitInstance();
    return app.ExitInstance();
  };
  if (script) return RunScript(program, *script, std::cout, std::cerr);
  return RunGui(program);
}

}  // namespace dlg
