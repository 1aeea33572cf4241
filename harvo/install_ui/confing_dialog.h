// SPDX-License-Identifier: Apache-2.0
// ConfingDialog: the install configuration dialog (template 135), the only window the user of harvo
// works in. It recommends and preselects the detected system, offers the models whose driver files lie
// beside the program, installs driver and printer on the attached USB printer's port or on "LPT1:",
// offers the test page or the port settings, shows the USB printer port every half second, prints the
// port banners (Check USB Port), and holds the virtual serial port driver branch (driver_installer.cpp).
//
// It ends as cancelled (the program ends) or as accepted (the main window opens the property sheet of
// the printer named in m_strPrinterName).
#pragma once

#include <initializer_list>

#include "harvo/driver_install/message_table.h"
#include "harvo/driver_install/model_catalogue.h"
#include "harvo/install_ui/serial_ports.h"
#include "platform/dialog/dialog.h"

// The port text last shown in the port label (empty at program start).
extern CString LastShownUsbPort;
// Set while the driver installer's window has been seen during a watch (driver_installer.cpp).
extern bool InstallerSeen;

// Which of the two driver files of the x86 folder lie beside the program.
enum DriverFamily { kNoDriverFiles = 0, kKt21Only = 1, kKt31Only = 2, kBothDriverFiles = 3 };

class ConfingDialog : public CDialog {
 public:
  explicit ConfingDialog(CWnd* pParent = nullptr);

  // The controls' members, with the values they start with; the main window reads m_nInstallType and
  // m_strPrinterName after the dialog ended.
  int m_nOsChoice = 0;     // system group 1002-1007
  int m_nInstallType = 1;  // 0 virtual serial port driver (1009), 1 printer driver (1010)
  int m_nModelChoice = 3;  // model group 1011-1017: the catalogue row; -1 none checked
  int m_nDriverFamily = kNoDriverFiles;
  ModelCatalogue m_catalogue;
  CString m_strOsMessage;  // static 1008
  int m_bSetDefault = 0;   // check box 1018
  CString m_strPrinterName;
  CString m_strArchitecture;
  CString m_strSystemName;
  CFont m_fontLabel;  // statics 1030 and 1039
  HBITMAP m_bmpTestPage = nullptr;
  MessageTable m_messages;
  SerialPortList m_portsBefore, m_portsAfter;
  LANGID m_wUiLanguage;
  int m_nHiddenClicks = 0;
  int m_nInterface = 0;  // 0 USB (1034), 1 Other (1035)
  CString m_strUsbPort;  // label 1039

 protected:
  // The window timers: the buttons back after a driver installer start (5 s), the installer watch
  // (500 ms), Check USB Port back (2 s), the USB port poll (500 ms).
  enum : UINT_PTR {
    kTimerInstallerButtons = 1,
    kTimerInstallerWatch = 2,
    kTimerRecheckEnable = 3,
    kTimerPortPoll = 6
  };

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR nIDEvent) override;
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) override;

  void ShowModelButtons();
  void SetEnglishTexts();
  void OnInstall();
  void OnCheckUsbPort();
  void OnHiddenMessage();
  void PollUsbPort();
  // On Windows 8 and later the link state of USB printers is not tested (SkipLinkedCheck).
  void ApplyNewerSystemRule();
  void EnableControls(std::initializer_list<int> ids, BOOL enable);
  int Show(const char* text, UINT type);

  // The virtual serial port driver branch (driver_installer.cpp).
  void StartDriverInstaller();
  void WatchDriverInstaller();
};

// The system choice (position in the system group) for a detected system name: 2000, 10 and 10.1 give
// 0 (Windows 10), 8 and 8.1 give 5 (Windows 8/8.1), XP to 7 their own button; any other name leaves
// `current`.
int SystemChoiceOf(const CString& system_name, int current);
