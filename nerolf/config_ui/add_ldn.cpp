// SPDX-License-Identifier: Apache-2.0
#include "nerolf/config_ui/add_ldn.h"

#include "nerolf/config_ui/resource.h"
#include "nerolf/opos/device_entry.h"

namespace {
constexpr int kNetPosition = 0;
constexpr int kFirstComPosition = 4;
constexpr int kDefaultBaudPosition = 4;  // 19200
}  // namespace

CAddLdn::CAddLdn(CWnd* pParent) : CDialog(IDD_ADDLDN, pParent) {}

void CAddLdn::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LIST_CLASS, m_cbClass);
  DDX_Control(pDX, IDC_LIST_MODEL, m_cbModel);
  DDX_Control(pDX, IDC_LIST_PORT, m_cbPort);
  DDX_Control(pDX, IDC_LIST_BAUDRATE, m_cbBaudRate);
  DDX_Control(pDX, IDC_LIST_DATABITS, m_cbDataBits);
  DDX_Control(pDX, IDC_LIST_STOPBITS, m_cbStopBits);
  DDX_Control(pDX, IDC_LIST_HANDSHAKE, m_cbHandShake);
  DDX_Control(pDX, IDC_LIST_PARITY, m_cbParity);
  DDX_Control(pDX, IDC_IP_NET, m_ipAddress);
  DDX_Text(pDX, IDC_EDIT_LDN, m_strLdn);
}

BOOL CAddLdn::OnInitDialog() {
  CDialog::OnInitDialog();
  m_cbModel.SetCurSel(0);
  m_cbClass.SetCurSel(0);
  m_cbPort.SetCurSel(kNetPosition);
  m_ipAddress.ClearAddress();
  m_ipAddress.EnableWindow(TRUE);
  m_cbParity.SetCurSel(0);
  m_cbHandShake.SetCurSel(0);
  m_cbStopBits.SetCurSel(0);
  m_cbDataBits.SetCurSel(0);
  m_cbBaudRate.SetCurSel(kDefaultBaudPosition);
  ApplyPortRule();
  return TRUE;
}

void CAddLdn::ApplyPortRule() {
  int position = m_cbPort.GetCurSel();
  bool net = position == kNetPosition;
  bool com = position >= kFirstComPosition;
  m_ipAddress.EnableWindow(net);
  for (CComboBox* list : {&m_cbBaudRate, &m_cbDataBits, &m_cbStopBits, &m_cbHandShake, &m_cbParity})
    list->EnableWindow(com);
}

BOOL CAddLdn::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == CBN_SELCHANGE) {
    switch (LOWORD(wParam)) {
      case IDC_LIST_PORT: ApplyPortRule(); return TRUE;
      case IDC_LIST_CLASS: m_cbModel.SetCurSel(m_cbClass.GetCurSel()); return TRUE;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CAddLdn::OnOK() {
  UpdateData(TRUE);
  DeviceClass device_class =
      m_cbClass.GetCurSel() == 1 ? DeviceClass::CashDrawer : DeviceClass::PosPrinter;
  PortChoice port;
  int position = m_cbPort.GetCurSel();
  if (position == kNetPosition) {
    BYTE a = 0, b = 0, c = 0, d = 0;
    m_ipAddress.GetAddress(a, b, c, d);
    port.kind = PortKind::Net;
    port.address = {a, b, c, d};
  } else if (position < kFirstComPosition) {
    port.kind = PortKind::Lpt;
    port.number = position;
  } else {
    port.kind = PortKind::Com;
    port.number = position - (kFirstComPosition - 1);
  }
  AddOutcome outcome =
      AddEntry(m_strLdn, device_class, port, m_cbBaudRate.GetCurSel(), m_cbParity.GetCurSel());
  OutcomeMessage message = MessageOf(outcome);
  if (message.text && *message.text)
    AfxMessageBox(message.text, MB_OK | (message.information_icon ? MB_ICONINFORMATION : 0));
  if (outcome == AddOutcome::Added || outcome == AddOutcome::AddFailed)
    ::SendMessage(AfxGetMainWnd()->GetSafeHwnd(), WM_SHOW_NEW_ENTRY, 0, 0);
  EndDialog(IDOK);
}

// "Return" ends the dialog with the same code as "Setting"; the main window does not look at it.
void CAddLdn::OnCancel() { EndDialog(IDOK); }
