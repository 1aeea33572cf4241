// SPDX-License-Identifier: Apache-2.0
// The Qt 6 Widgets side of the dialog framework: a view that mirrors a dialog's state into widgets and
// feeds the user's actions back, the GUI host, and the screenshot renderer.
#pragma once

#include <functional>
#include <string>

#include "platform/dialog/dialog.h"

namespace dlg {

// Creates the QApplication when none exists (offscreen when `offscreen` or when there is no display).
void EnsureQtApplication(bool offscreen);

// Writes a PNG of the window as the GUI draws it: frame, caption bar and client area.
bool SaveWindowPng(CDialog& dialog, const std::string& path, std::string* error);

// The pixels of a dialog's client area for its template font, as the GUI lays it out.
struct Layout {
  BaseUnits base;
  int width = 0, height = 0;
};
Layout LayoutOf(const DialogTemplate& tmpl);

// Runs `program` under the Qt host (the real GUI); returns its exit code.
int RunGui(const std::function<int()>& program);

}  // namespace dlg
