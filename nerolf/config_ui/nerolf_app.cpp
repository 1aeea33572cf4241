// SPDX-License-Identifier: Apache-2.0
#include "nerolf/config_ui/nerolf_app.h"

#include "nerolf/config_ui/nerolf_dlg.h"
#include "platform/dialog/program.h"

extern const unsigned char kNerolfResources[];
extern const unsigned kNerolfResources_size;

BOOL CNerolfApp::InitInstance() {
  AfxEnableControlContainer();
  CNerolfDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;  // no message loop after the main window: the program ends
}

void LoadNerolfResources() {
  dlg::SetProgramResources(dlg::ResourceSet::Parse(
      std::string_view(reinterpret_cast<const char*>(kNerolfResources), kNerolfResources_size),
      "nerolf.rc"));
}

int RunNerolfWindows(const char* argv0, const std::optional<std::string>& script) {
  LoadNerolfResources();
  CNerolfApp app;
  return dlg::RunApplication(app, argv0, script);
}
