// SPDX-License-Identifier: Apache-2.0
// CHarvoDlg: harvo's main window (template 102). It minimises itself at once and runs the install
// configuration dialog; afterwards it either ends the program, or opens the property sheet of the
// printer just installed through rundll32, switches it to its third tab (the port page) and ends the
// program 5 seconds later. Its system menu offers the About box (template 100).
#pragma once

#include "harvo/install_ui/confing_dialog.h"
#include "platform/dialog/dialog.h"

class CHarvoDlg : public CDialog {
 public:
  explicit CHarvoDlg(CWnd* pParent = nullptr);

  ConfingDialog m_dlgConfig;
  LANGID m_wUiLanguage = 0;
  CString m_strPropertiesPrinter;
  CBrush m_brushBackground;
  CFont m_fontTitle;

 protected:
  // The property sheet watch (100 ms) and the end of the program (5 s).
  enum : UINT_PTR { kTimerSheetWatch = 2, kTimerEnd = 3 };

  BOOL OnInitDialog() override;
  void OnSysCommand(UINT nID, LPARAM lParam) override;
  void OnTimer(UINT_PTR nIDEvent) override;
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) override;
  HICON OnQueryDragIcon() override;

  void OpenPropertySheet();
  void WatchPropertySheet();

  HICON m_hIcon;
};

// The About box (template 100).
class CAboutDlg : public CDialog {
 public:
  CAboutDlg() : CDialog(100) {}
};

// The title of the printer property sheet for a language (0x0804 "NAME 属性", 0x0409 "NAME Properties");
// empty for any other language, whose sheet the main window does not look for.
CString PropertySheetTitle(LANGID language, const CString& printer_name);
