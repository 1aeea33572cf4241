// SPDX-License-Identifier: Apache-2.0
// The virtual serial port driver branch of ConfingDialog: starts the driver package installer from
// the driver folder of the machine's architecture, watches for its window and its DPInst page, and then
// tells which COM ports of the virtual serial port device are new in the serial port map.
#include "harvo/driver_install/text_format.h"
#include "harvo/install_ui/confing_dialog.h"
#include "harvo/install_ui/dialog_texts.h"
#include "harvo/resources/resource.h"
#include "platform/files.h"
#include "platform/shellapi.h"
#include "platform/system_info.h"

bool InstallerSeen = false;

namespace {

constexpr UINT kInstallerButtonsMs = 5000;
constexpr UINT kInstallerWatchMs = 500;
// The pause between the installer's page showing up and the second look at the serial port map.
constexpr DWORD kSettleMs = 1000;
constexpr DWORD kCurrentFolderSize = 256;

constexpr const char* kInstallerTitle = "Velquin V2.1";
constexpr const char* kPageClass = "#32770";
constexpr const char* kPageTitle = "DPInst";

}  // namespace

void ConfingDialog::StartDriverInstaller() {
  if (EnumerateSerialPorts(m_portsBefore)) {
    // Each watch starts afresh: the window of an earlier installer counts for nothing.
    InstallerSeen = false;
    SetTimer(kTimerInstallerWatch, kInstallerWatchMs);
  }
  char folder[kCurrentFolderSize] = {};
  const DWORD length = GetCurrentDirectoryA(kCurrentFolderSize, folder);
  // A current folder that does not fit leaves no path to start: the installer does not start, as when
  // it is missing.
  if (length > 0 && length < kCurrentFolderSize) {
    const bool x64 = m_strArchitecture == "x64";
    const CString program = harvo::FormatText(
        x64 ? "%s\\Windows x64\\DPInst64.exe" : "%s\\Windows NT x86\\DPInst32.exe", folder);
    const CString working =
        harvo::FormatText(x64 ? "%s\\Windows x64\\" : "%s\\Windows NT X86\\", folder);
    ShellExecuteA(m_hWnd, "open", program.c_str(), nullptr, working.c_str(), SW_SHOWNORMAL);
  }
  GetDlgItem(IDC_BTN_INSTALL)->EnableWindow(FALSE);
  SetTimer(kTimerInstallerButtons, kInstallerButtonsMs);
}

void ConfingDialog::WatchDriverInstaller() {
  HWND installer = FindWindowA(nullptr, kInstallerTitle);
  if (!installer) {
    if (InstallerSeen) {
      // The installer was closed before its page showed up.
      InstallerSeen = false;
      KillTimer(kTimerInstallerWatch);
    }
    return;
  }
  InstallerSeen = true;
  if (!FindWindowExA(installer, nullptr, kPageClass, kPageTitle)) return;

  KillTimer(kTimerInstallerWatch);
  Sleep(kSettleMs);
  EnumerateSerialPorts(m_portsAfter);
  if (m_portsAfter.count <= m_portsBefore.count) return;

  CString message = kCreatedComPorts.For(m_wUiLanguage);
  VcpPortNames vcp;
  ReadVcpPortNames(vcp);
  for (int i = m_portsBefore.count; i < m_portsAfter.count; ++i) {
    for (int j = 0; j < vcp.count; ++j) {
      if (m_portsAfter.entries[i].port_name == vcp.names[j]) message += vcp.names[j] + ";";
    }
  }
  Show(message.c_str(), MB_OK);
}
