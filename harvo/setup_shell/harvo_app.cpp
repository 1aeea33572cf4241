// SPDX-License-Identifier: Apache-2.0
#include "harvo/setup_shell/harvo_app.h"

#include "harvo/resources/harvo_resources.h"
#include "harvo/setup_shell/harvo_dlg.h"
#include "platform/dialog/program.h"
#include "platform/threads.h"

namespace {
// How long the program waits at its end for output still going to printers.
constexpr DWORD kFinishPrintingMs = 60000;
}  // namespace

BOOL CHarvoApp::InitInstance() {
  // The framework's controls need no registration, and the program keeps no settings, so the start
  // is the main window alone.
  AfxEnableControlContainer();
  CHarvoDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();  // its result is not used
  m_pMainWnd = nullptr;
  return FALSE;  // no message loop after the main window: the program ends
}

int RunHarvoWindows(const char* argv0, const std::optional<std::string>& script) {
  UseHarvoResources();
  CHarvoApp app;
  const int code = dlg::RunApplication(app, argv0, script);
  // Banners and test pages still on their way to the printers are finished, not cut short.
  tillkit::WaitForLayerThreads(kFinishPrintingMs);
  return code;
}
