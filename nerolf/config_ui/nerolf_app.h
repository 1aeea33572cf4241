// SPDX-License-Identifier: Apache-2.0
// CNerolfApp: the application object; runs the main window modally and ends when it closes.
#pragma once

#include <optional>
#include <string>

#include "platform/dialog/dialog.h"

class CNerolfApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};

// Makes nerolf's resources (templates, strings, pictures) the program's resources.
void LoadNerolfResources();

// Runs nerolf's windows: under the GUI, or under the script host when a script path ("-": standard
// input) is given. Returns the exit code.
int RunNerolfWindows(const char* argv0, const std::optional<std::string>& script);
