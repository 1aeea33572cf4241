// SPDX-License-Identifier: Apache-2.0
#include "harvo/setup_shell/harvo_dlg.h"

#include "harvo/driver_install/text_format.h"
#include "harvo/resources/resource.h"
#include "platform/shellapi.h"
#include "platform/system_info.h"

namespace {

constexpr UINT kSheetWatchMs = 100;
constexpr UINT kEndMs = 5000;
// The pause before the property sheet is started.
constexpr DWORD kLaunchPauseMs = 100;
// The index of the port page among the property sheet's tabs.
constexpr WPARAM kPortPageTab = 2;

// "微软雅黑", the face of the title font.
constexpr const char* kTitleFace = "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA";

constexpr COLORREF kBackground = RGB(0, 100, 160);
constexpr COLORREF kTitleText = RGB(0, 20, 140);

}  // namespace

CString PropertySheetTitle(LANGID language, const CString& printer_name) {
  if (language == 0x0804)
    return harvo::FormatText("%s \xCA\xF4\xD0\xD4", printer_name.c_str());  // 属性
  if (language == 0x0409) return harvo::FormatText("%s Properties", printer_name.c_str());
  return {};
}

CHarvoDlg::CHarvoDlg(CWnd* pParent) : CDialog(IDD_HARVO_DIALOG, pParent), m_dlgConfig(this) {
  m_brushBackground.CreateSolidBrush(kBackground);
  m_fontTitle.CreateFont(50, 0, 0, 0, 700, TRUE, TRUE, 0, 1 /* DEFAULT_CHARSET */, 0, 0, 0, 0,
                         kTitleFace);
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

BOOL CHarvoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  GetDlgItem(IDC_STATIC_TITLE)->SetFont(&m_fontTitle, TRUE);
  if (CMenu* menu = GetSystemMenu(FALSE)) {
    CString about;
    LoadStringResource(IDS_ABOUTBOX, about);
    if (!about.empty()) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
  }
  m_wUiLanguage = GetUserDefaultUILanguage();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  ShowWindow(SW_MINIMIZE);

  // All the user's work happens in the install dialog, run from here.
  const INT_PTR result = m_dlgConfig.DoModal();
  if (result == IDCANCEL) {
    EndDialog(IDCANCEL);
  } else if (result == IDOK && m_dlgConfig.m_nInstallType == 1) {
    m_strPropertiesPrinter = m_dlgConfig.m_strPrinterName;
    Sleep(kLaunchPauseMs);
    OpenPropertySheet();
    SetTimer(kTimerSheetWatch, kSheetWatchMs);
    SetTimer(kTimerEnd, kEndMs);
  }
  // Otherwise the window stays minimised until the user closes it.
  return TRUE;
}

void CHarvoDlg::OpenPropertySheet() {
  const CString parameters =
      harvo::FormatText("printui.dll,PrintUIEntry /p /n \"%s\"", m_strPropertiesPrinter.c_str());
  ShellExecuteA(m_hWnd, "open", "rundll32.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

void CHarvoDlg::WatchPropertySheet() {
  const CString title = PropertySheetTitle(m_wUiLanguage, m_strPropertiesPrinter);
  if (title.empty()) {
    KillTimer(kTimerSheetWatch);  // the sheet stays on its first page
    return;
  }
  HWND sheet = FindWindowA(nullptr, title.c_str());
  if (!sheet) return;  // not yet there: the next tick looks again
  if (HWND tabs = FindWindowExA(sheet, nullptr, "SysTabControl32", nullptr)) {
    ::SendMessage(tabs, TCM_SETCURFOCUS, kPortPageTab, 0);
  }
  KillTimer(kTimerSheetWatch);
}

void CHarvoDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == kTimerSheetWatch) WatchPropertySheet();
  if (nIDEvent == kTimerEnd) {
    KillTimer(kTimerEnd);
    EndDialog(IDCANCEL);  // the property sheet belongs to another process and stays open
  }
  CDialog::OnTimer(nIDEvent);
}

void CHarvoDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

HBRUSH CHarvoDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
  if (pWnd->GetDlgCtrlID() == IDC_STATIC_TITLE) {
    pDC->SetBkColor(kBackground);
    pDC->SetTextColor(kTitleText);
  }
  // The whole window is painted in the background colour.
  return m_brushBackground;
}

HICON CHarvoDlg::OnQueryDragIcon() { return m_hIcon; }
