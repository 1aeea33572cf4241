// SPDX-License-Identifier: Apache-2.0
#include "harvo/install_ui/confing_dialog.h"

#include <cstring>

#include "harvo/driver_install/text_format.h"
#include "harvo/install_ui/dialog_texts.h"
#include "harvo/install_ui/hidden_message.h"
#include "harvo/resources/harvo_resources.h"
#include "harvo/resources/resource.h"
#include "harvo/usb/check_usb_ports.h"
#include "harvo/usb/port_banner.h"
#include "harvo/usb/test_page.h"
#include "harvo/usb/usb_port_discovery.h"
#include "platform/debug.h"
#include "platform/system_info.h"
#include "platform/win_path.h"

// Runs the install dialog: it detects the system at start, takes the user's model and port
// choices, and hands them to the catalogue's InstallPrinter. UpdateData moves values between
// controls and members, so OnInitDialog fills the members before its final push, and OnInstall
// pulls them in before reading a choice. OnCommand routes clicks to the handlers, while OnTimer
// gives buttons back and drives the installer watch and the port poll. The detected system name is
// shared state that ApplyNewerSystemRule rewrites, so SystemChoiceOf has to see it before that
// happens.
CString LastShownUsbPort;

namespace {

constexpr UINT kRecheckEnableMs = 2000;
constexpr UINT kPortPollMs = 500;

// The pause before the test page is printed.
constexpr DWORD kTestPagePauseMs = 511;

// "宋体", the face of the label font.
constexpr const char* kLabelFace = "\xCB\xCE\xCC\xE5";

constexpr std::initializer_list<int> kModelButtons = {
    IDC_RADIO_KT21, IDC_RADIO_KT21C, IDC_RADIO_LM220D, IDC_RADIO_LM440D,
    IDC_RADIO_KT35, IDC_RADIO_KT27,  IDC_RADIO_KT27C};
// The model buttons plus the default printer check box, which are switched on and off together
// because they matter only to the printer driver.
constexpr std::initializer_list<int> kModelControls = {
    IDC_RADIO_KT21, IDC_RADIO_KT21C, IDC_RADIO_LM220D, IDC_RADIO_LM440D,
    IDC_RADIO_KT35, IDC_RADIO_KT27,  IDC_RADIO_KT27C,  IDC_CHECK_DEFAULT};

// Compares whole names, so a name that ApplyNewerSystemRule has already extended no longer
// matches.
bool IsNewerSystem(const CString& name) {
  return name == "Windows 8" || name == "Windows 8.1" || name == "Windows 10" ||
         name == "Windows 10.1";
}

}  // namespace

int SystemChoiceOf(const CString& system_name, int current) {
  // Nine system names share six buttons, so this table must keep the order of kSystemNames.
  // "Windows 8.1" has index 6 and gives choice 5; "Unknow" matches nothing and keeps current.
  static constexpr int kChoiceBySystemIndex[kSystemNameCount] = {0, 1, 2, 3, 4, 5, 5, 0, 0};
  for (int i = 0; i < kSystemNameCount; ++i) {
    if (system_name == kSystemNames[i]) return kChoiceBySystemIndex[i];
  }
  return current;
}

ConfingDialog::ConfingDialog(CWnd* pParent) : CDialog(IDD_CONFIG_DIALOG, pParent) {
  // Bold (700) and underlined. The font is a member because the labels that receive it in
  // OnInitDialog do not own it, so it must outlive them.
  m_fontLabel.CreateFont(12, 0, 0, 0, 700, FALSE, TRUE, 0, 1 /* DEFAULT_CHARSET */, 0, 0, 0, 0,
                         kLabelFace);
  // Gives the table valid texts from construction on; OnInitDialog refills it for the user's
  // language.
  FillMessageTable(m_messages, kChineseLanguage);
  m_wUiLanguage = GetUserDefaultUILanguage();
}

void ConfingDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Radio(pDX, IDC_RADIO_WIN10, m_nOsChoice);
  DDX_Radio(pDX, IDC_RADIO_VCP_DRIVER, m_nInstallType);
  DDX_Radio(pDX, IDC_RADIO_KT21, m_nModelChoice);
  DDX_Text(pDX, IDC_STATIC_OS_MESSAGE, m_strOsMessage);
  DDX_Check(pDX, IDC_CHECK_DEFAULT, m_bSetDefault);
  DDX_Radio(pDX, IDC_RADIO_USB, m_nInterface);
  DDX_Text(pDX, IDC_STATIC_USB_PORT, m_strUsbPort);
}

BOOL ConfingDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  m_bmpTestPage = LoadBitmapResource(IDB_TEST_PAGE_TITLE);
  FillMessageTable(m_messages, m_wUiLanguage);
  m_nHiddenClicks = 0;

  // Which models can be offered: by the driver files beside the program.
  const bool kt21 = PathFileExistsA("Windows NT x86\\KT21.DLL");
  // Both paths are relative, so the result depends on the current directory being the program's
  // folder.
  const bool kt31 = PathFileExistsA("Windows NT x86\\KT31.DLL");
  m_nDriverFamily = kt21 && kt31 ? kBothDriverFiles
                    : kt21       ? kKt21Only
                    : kt31       ? kKt31Only
                                 : kNoDriverFiles;
  ShowModelButtons();

  // Without SS_NOTIFY a static control sends no click messages, and OnCommand would never see the
  // double-click.
  GetDlgItem(IDC_STATIC_OS_MESSAGE)->ModifyStyle(0, SS_NOTIFY);
  GetDlgItem(IDC_STATIC_REMARK)->SetFont(&m_fontLabel, TRUE);
  GetDlgItem(IDC_STATIC_USB_PORT)->SetFont(&m_fontLabel, TRUE);

  // For Chinese the texts of the dialog template stay as they are.
  if (m_wUiLanguage != kChineseLanguage) SetEnglishTexts();

  // The recommendation: the detected system and architecture (empty when detection fails).
  {
    ModelCatalogue detection;
    detection.DetectSystem(m_strArchitecture, m_strSystemName);
  }
  m_strOsMessage = harvo::FormatText(kRecommendation.For(m_wUiLanguage), m_strSystemName.c_str(),
                                     m_strArchitecture.c_str(), m_strSystemName.c_str());
  // When detection fails the name is empty, matches no entry, and the preselected button stays.
  m_nOsChoice = SystemChoiceOf(m_strSystemName, m_nOsChoice);

  SetTimer(kTimerPortPoll, kPortPollMs);
  // The base class call came before the recommendation and the system choice were set, so the
  // controls need this second push.
  UpdateData(FALSE);
  return TRUE;
}

// Controls not named in a case keep the visibility the template gave them.
void ConfingDialog::ShowModelButtons() {
  auto show = [this](std::initializer_list<int> ids, int how) {
    for (int id : ids) GetDlgItem(id)->ShowWindow(how);
  };
  switch (m_nDriverFamily) {
    case kNoDriverFiles: show(kModelButtons, SW_HIDE); break;
    case kKt21Only:
      show({IDC_RADIO_KT21, IDC_RADIO_KT21C, IDC_RADIO_KT27, IDC_RADIO_KT27C}, SW_SHOW);
      show({IDC_RADIO_LM220D, IDC_RADIO_LM440D}, SW_HIDE);
      break;
    case kKt31Only:
      show({IDC_RADIO_LM220D, IDC_RADIO_LM440D}, SW_SHOW);
      show({IDC_RADIO_KT21, IDC_RADIO_KT21C, IDC_RADIO_KT35, IDC_RADIO_KT27, IDC_RADIO_KT27C},
           SW_HIDE);
      break;
    // Shows the two LM buttons and leaves the others untouched.
    case kBothDriverFiles: show({IDC_RADIO_LM220D, IDC_RADIO_LM440D}, SW_SHOW); break;
  }
}

void ConfingDialog::SetEnglishTexts() {
  SetWindowText(kCaption.english);
  for (const ControlText& c : kControlTexts) SetDlgItemText(c.id, c.text.english);
}

int ConfingDialog::Show(const char* text, UINT type) { return MessageBox(text, nullptr, type); }

void ConfingDialog::EnableControls(std::initializer_list<int> ids, BOOL enable) {
  for (int id : ids) GetDlgItem(id)->EnableWindow(enable);
}

// Handled commands return TRUE here; everything else goes on to the base class, including an id
// the click switch does not list.
BOOL ConfingDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_BTN_INSTALL: OnInstall(); return TRUE;
      case IDC_BTN_EXIT: EndDialog(IDCANCEL); return TRUE;
      case IDC_BTN_CHECK_USB: OnCheckUsbPort(); return TRUE;
      case IDC_RADIO_VCP_DRIVER: EnableControls(kModelControls, FALSE); return TRUE;
      case IDC_RADIO_PRINTER_DRIVER: EnableControls(kModelControls, TRUE); return TRUE;
      // Bound to a handler that does nothing: a click on the recommendation (STN_CLICKED has the same
      // code), on the two offered model buttons and on USB.
      case IDC_STATIC_OS_MESSAGE:
      case IDC_RADIO_LM220D:
      case IDC_RADIO_LM440D:
      case IDC_RADIO_USB: return TRUE;
    }
  }
  if (id == IDC_STATIC_OS_MESSAGE && code == STN_DBLCLK) {
    OnHiddenMessage();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Works once per detected name: "Windows 10" becomes "Windows 10,1", which IsNewerSystem no longer
// accepts, so a later call returns at once. SkipLinkedCheck stays set.
void ConfingDialog::ApplyNewerSystemRule() {
  if (!IsNewerSystem(m_strSystemName)) return;
  SkipLinkedCheck = true;
  m_strSystemName = harvo::FormatText("%s,%d", m_strSystemName.c_str(), SkipLinkedCheck ? 1 : 0);
  OutputDebugStringA(m_strSystemName.c_str());
}

void ConfingDialog::OnInstall() {
  // Brings the user's current choices into the members; without it the tests below would use old
  // values.
  UpdateData(TRUE);
  // Must come before the name lookup, where -1 would index outside the array. Nothing is disabled
  // yet, so the user can choose and try again.
  if (m_nModelChoice == -1) {
    Show(kSelectSeries.For(m_wUiLanguage), MB_OK);
    return;
  }
  m_strPrinterName = m_catalogue.m_displayNames[m_nModelChoice];
  if (m_nInstallType != 1) {
    StartDriverInstaller();
    return;
  }
  // Every outcome below ends the dialog: nothing is enabled again.
  EnableControls(kModelControls, FALSE);
  EnableControls({IDC_BTN_INSTALL, IDC_BTN_EXIT, IDC_BTN_CHECK_USB}, FALSE);
  ApplyNewerSystemRule();

  // The fallback for both cases: "Other" was chosen, or USB was chosen but no printer port was
  // found.
  CString port = "LPT1:";
  if (m_nInterface == 0) {
    char text[kUsbPortTextSize];
    // Copies the full buffer size, so kUnknownUsbPort must be at least kUsbPortTextSize bytes
    // long.
    std::memcpy(text, kUnknownUsbPort, sizeof text);
    if (FindUsbPrinterPort(text)) port = text;
  }
  if (!m_catalogue.InstallPrinter(m_nOsChoice, m_nModelChoice, m_bSetDefault != 0, port)) {
    Show(kInstallFailed.For(m_wUiLanguage), MB_OK);
    EndDialog(IDCANCEL);
    return;
  }
  // The first letter tells the "LPT1:" fallback from a USB port that was found.
  if (port[0] == 'L') {
    if (Show(kConfigurePortQuestion.For(m_wUiLanguage), MB_YESNO) == IDYES) {
      // Replaces the display name with the name InstallPrinter recorded, which the main window
      // needs to open the right property sheet.
      m_strPrinterName = m_catalogue.m_printerName;
      EndDialog(IDOK);
    } else {
      EndDialog(IDCANCEL);
    }
    return;
  }
  if (Show(kTestPageQuestion.For(m_wUiLanguage), MB_YESNO) == IDYES) {
    Sleep(kTestPagePauseMs);
    PrintTestPage(m_catalogue.m_printerName, m_bmpTestPage, m_messages[kMsgTestPageBody]);
  }
  // A successful USB installation also ends as cancelled, since IDOK would make the main window
  // open the property sheet.
  EndDialog(IDCANCEL);
}

void ConfingDialog::OnCheckUsbPort() {
  SetTimer(kTimerRecheckEnable, kRecheckEnableMs);
  GetDlgItem(IDC_BTN_CHECK_USB)->EnableWindow(FALSE);
  // Set before CheckUsbPorts runs, so the language is in place for its report.
  ReportLanguage = m_wUiLanguage;
  OutputDebugStringA(m_strSystemName.c_str());
  ApplyNewerSystemRule();
  CheckUsbPorts(&GUID_DEVINTERFACE_USBPRINT);
}

void ConfingDialog::OnHiddenMessage() {
  // Counts double-clicks and returns until the count reaches kHiddenMessageClicks; the reset after
  // the message starts the count again.
  if (++m_nHiddenClicks < kHiddenMessageClicks) return;
  Show(HiddenMessageText().c_str(), MB_OK);
  m_nHiddenClicks = 0;
}

void ConfingDialog::PollUsbPort() {
  char text[kUsbPortTextSize];
  std::memcpy(text, kUnknownUsbPort, sizeof text);
  SkipLinkedCheck = true;
  // The result can be ignored because the buffer already holds the unknown-port text.
  FindUsbPrinterPort(text);
  m_strUsbPort = text;
  // Only the label changes, so the user's choices in the other controls stay as they are.
  if (m_strUsbPort != LastShownUsbPort) {
    LastShownUsbPort = m_strUsbPort;
    SetDlgItemText(IDC_STATIC_USB_PORT, m_strUsbPort.c_str());
  }
}

void ConfingDialog::OnTimer(UINT_PTR nIDEvent) {
  switch (nIDEvent) {
    case kTimerInstallerButtons:
      EnableControls({IDC_BTN_INSTALL, IDC_BTN_EXIT, IDC_BTN_CHECK_USB}, TRUE);
      EnableControls(kModelControls, TRUE);
      // A window timer repeats until killed; without this the buttons would be enabled again every
      // interval, even during a later installation.
      KillTimer(kTimerInstallerButtons);
      break;
    case kTimerInstallerWatch: WatchDriverInstaller(); break;
    case kTimerRecheckEnable:
      GetDlgItem(IDC_BTN_CHECK_USB)->EnableWindow(TRUE);
      KillTimer(kTimerRecheckEnable);
      break;
    case kTimerPortPoll: PollUsbPort(); break;
  }
  CDialog::OnTimer(nIDEvent);
}

HBRUSH ConfingDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
  // Colours only the port label's text; the background brush stays the one the base class chose.
  if (pWnd->GetDlgCtrlID() == IDC_STATIC_USB_PORT) pDC->SetTextColor(RGB(180, 40, 40));
  return brush;
}
