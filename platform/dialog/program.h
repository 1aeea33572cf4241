// SPDX-License-Identifier: Apache-2.0
// Start of a dialog-based program: the application object runs under the GUI host, or under the
// script host when a script is given.
#pragma once

#include <optional>
#include <string>

#include "platform/dialog/dialog.h"

namespace dlg {

// The program's name as message boxes show it: the file name of argv0 without directory and extension.
std::string ProgramName(const char* argv0);

// Runs app.InitInstance() and app.ExitInstance() under the script host (script: a path or "-") or the
// GUI host; returns the exit code (2 for a script error).
int RunApplication(CWinApp& app, const char* argv0, const std::optional<std::string>& script);

}  // namespace dlg
