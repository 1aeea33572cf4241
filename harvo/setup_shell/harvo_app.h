// SPDX-License-Identifier: Apache-2.0
// CHarvoApp: harvo's application object. It runs the main window modally; the program ends when the
// main window has closed.
#pragma once

#include <optional>
#include <string>

#include "platform/dialog/dialog.h"

class CHarvoApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};

// Runs harvo's windows: under the GUI, or under the script host when a script path ("-": standard
// input) is given. Returns the exit code.
int RunHarvoWindows(const char* argv0, const std::optional<std::string>& script);
