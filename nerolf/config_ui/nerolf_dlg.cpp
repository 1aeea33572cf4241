// SPDX-License-Identifier: Apache-2.0
#include "nerolf/config_ui/nerolf_dlg.h"

#include "nerolf/config_ui/add_ldn.h"
#include "nerolf/config_ui/resource.h"
#include "nerolf/exerciser/test_dlg.h"
#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/device_list.h"
#include "nerolf/opos/store_layout.h"

namespace {

constexpr const char* kDeviceLabel = "Device";

bool IsCategoryLabel(const CString& text) {
  return text == kDeviceLabel || text == ClassLabel(DeviceClass::PosPrinter) ||
         text == ClassLabel(DeviceClass::CashDrawer);
}

void ShowMessage(const OutcomeMessage& message) {
  if (message.text && *message.text)
    AfxMessageBox(message.text, MB_OK | (message.information_icon ? MB_ICONINFORMATION : 0));
}

}  // namespace

CNerolfDlg::CNerolfDlg(CWnd* pParent) : CDialog(IDD_NEROLF_DIALOG, pParent) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
  g_bWow64 = false;
}

void CNerolfDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TREE_DEVICES, m_treeDevices);
  DDX_Control(pDX, IDC_EDIT_LDN, m_editLdn);
  DDX_Control(pDX, IDC_IP_NET, m_ipNet);
  DDX_Control(pDX, IDC_LIST_COM, m_cbCom);
  DDX_Control(pDX, IDC_LIST_BAUDRATE, m_cbBaudRate);
  DDX_Control(pDX, IDC_LIST_DATABITS, m_cbDataBits);
  DDX_Control(pDX, IDC_LIST_STOPBITS, m_cbStopBits);
  DDX_Control(pDX, IDC_LIST_HANDSHAKE, m_cbHandShake);
  DDX_Control(pDX, IDC_LIST_PARITY, m_cbParity);
  DDX_Control(pDX, IDC_LIST_LPT, m_cbLpt);
}

BOOL CNerolfDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The About entry of the system menu.
  if (CMenu* menu = GetSystemMenu(FALSE)) {
    CString about;
    LoadStringResource(IDS_ABOUTBOX, about);
    if (!about.empty()) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  // The tree: five images, the three category nodes, the colours; selecting "PosPrinter" puts the
  // panel into the no-entry state and shows it below an expanded "Device".
  m_imageList.Create(16, 16, ILC_COLOR32 | ILC_MASK, 5, 1);
  HICON printer = AfxGetApp()->LoadIcon(IDI_PRINTER);
  m_imageList.Add(printer);
  m_imageList.Add(printer);
  m_imageList.Add(AfxGetApp()->LoadIcon(IDI_DRAWER_CLOSED));
  m_imageList.Add(AfxGetApp()->LoadIcon(IDI_DRAWER_OPEN));
  m_imageList.Add(printer);
  m_treeDevices.SetImageList(&m_imageList, TVSIL_NORMAL);
  m_hDevice = m_treeDevices.InsertItem(kDeviceLabel, 4, 4);
  m_hPosPrinter = m_treeDevices.InsertItem(ClassLabel(DeviceClass::PosPrinter), 0, 1, m_hDevice);
  m_hCashDrawer = m_treeDevices.InsertItem(ClassLabel(DeviceClass::CashDrawer), 2, 3, m_hDevice);
  m_treeDevices.SetBkColor(RGB(247, 247, 255));
  m_treeDevices.SetTextColor(RGB(0, 0, 255));
  m_treeDevices.SelectItem(m_hPosPrinter);

  // The store: layout, provisioning, both classes; then one node per listed entry.
  LoadOposStore();
  for (DeviceNode* node = DeviceList.head(); node; node = node->next)
    InsertEntryNode(node->ldn.c_str(), node->class_flag);
  return TRUE;
}

void CNerolfDlg::InsertEntryNode(const char* ldn, int class_flag) {
  if (class_flag == static_cast<int>(DeviceClass::PosPrinter))
    m_treeDevices.InsertItem(ldn, 0, 1, m_hPosPrinter);
  else
    m_treeDevices.InsertItem(ldn, 2, 3, m_hCashDrawer);
}

BOOL CNerolfDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_BTN_CONFIGURE: OnConfigure(); return TRUE;
      case IDC_BTN_REMOVE: OnRemove(); return TRUE;
      case IDC_BTN_ADDLDN: OnAddLdn(); return TRUE;
      case IDC_BTN_OPOSTEST: OnOposTest(); return TRUE;
    }
  }
  if (LOWORD(wParam) == IDC_LIST_COM && HIWORD(wParam) == CBN_SELCHANGE) return TRUE;  // nothing
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CNerolfDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->idFrom == IDC_TREE_DEVICES && header->code == TVN_SELCHANGED) {
    OnSelChangedTree();
    *pResult = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, pResult);
}

void CNerolfDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

HICON CNerolfDlg::OnQueryDragIcon() { return m_hIcon; }

LRESULT CNerolfDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOW_NEW_ENTRY) return OnShowNewEntry(wParam, lParam);
  return CDialog::WindowProc(message, wParam, lParam);
}

LRESULT CNerolfDlg::OnShowNewEntry(WPARAM, LPARAM) {
  if (DeviceNode* node = DeviceList.tail()) InsertEntryNode(node->ldn.c_str(), node->class_flag);
  return 0;
}

void CNerolfDlg::SetPanelState(PanelState state) {
  bool entry = state != PanelState::NoEntry;
  bool com = state == PanelState::Com;
  CComboBox* serial[] = {&m_cbCom,      &m_cbBaudRate,  &m_cbDataBits,
                         &m_cbStopBits, &m_cbHandShake, &m_cbParity};

  if (!entry) m_editLdn.SetWindowText("");
  m_editLdn.EnableWindow(entry);
  if (state != PanelState::Lpt) m_ipNet.ClearAddress();
  m_ipNet.EnableWindow(state == PanelState::Network);
  for (CComboBox* list : serial) {
    if (!com) list->SetCurSel(-1);
    list->EnableWindow(com);
  }
  if (com) {
    m_cbDataBits.SetCurSel(0);
    m_cbStopBits.SetCurSel(0);
    m_cbHandShake.SetCurSel(0);
    m_cbParity.SetCurSel(0);
  }
  m_cbLpt.SetCurSel(state == PanelState::Lpt ? 0 : -1);
  m_cbLpt.EnableWindow(state == PanelState::Lpt);
  GetDlgItem(IDC_BTN_CONFIGURE)->EnableWindow(entry);
  GetDlgItem(IDC_BTN_OPOSTEST)->EnableWindow(entry);
}

void CNerolfDlg::OnSelChangedTree() {
  HTREEITEM selected = m_treeDevices.GetSelectedItem();
  g_strSelectedItem = selected ? m_treeDevices.GetItemText(selected) : CString();
  if (IsCategoryLabel(g_strSelectedItem)) {
    m_editLdn.SetWindowText("");
    SetPanelState(PanelState::NoEntry);
    GetDlgItem(IDC_BTN_REMOVE)->EnableWindow(FALSE);
    return;
  }
  m_editLdn.SetWindowText(g_strSelectedItem);
  GetDlgItem(IDC_BTN_REMOVE)->EnableWindow(TRUE);
  std::optional<PortSettings> settings = ReadPortSettings(g_strSelectedItem);
  if (!settings) {
    AfxMessageBox(kPortUnreadableText, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (!settings->port) return;
  const PortChoice& port = *settings->port;
  switch (port.kind) {
    case PortKind::Com:
      m_nPortKind = static_cast<int>(PortKind::Com);
      SetPanelState(PanelState::Com);
      m_cbCom.SetCurSel(port.number - 1);
      m_cbBaudRate.SetCurSel(settings->baud_position.value_or(-1));
      m_cbParity.SetCurSel(settings->parity_position.value_or(-1));
      break;
    case PortKind::Lpt:
      m_nPortKind = static_cast<int>(PortKind::Lpt);
      SetPanelState(PanelState::Lpt);
      m_cbLpt.SetCurSel(port.number - 1);
      break;
    case PortKind::Net:
      m_nPortKind = static_cast<int>(PortKind::Net);
      SetPanelState(PanelState::Network);
      m_ipNet.SetAddress(port.address[0], port.address[1], port.address[2], port.address[3]);
      break;
  }
}

void CNerolfDlg::OnConfigure() {
  PortChoice port;
  port.kind = static_cast<PortKind>(m_nPortKind);
  int baud = -1, parity = -1;
  switch (port.kind) {
    case PortKind::Net: {
      BYTE a = 0, b = 0, c = 0, d = 0;
      m_ipNet.GetAddress(a, b, c, d);
      port.address = {a, b, c, d};
      break;
    }
    case PortKind::Com:
      port.number = m_cbCom.GetCurSel() + 1;
      baud = m_cbBaudRate.GetCurSel();
      parity = m_cbParity.GetCurSel();
      break;
    case PortKind::Lpt: port.number = m_cbLpt.GetCurSel() + 1; break;
  }
  // A list left without selection (a stored port or setting outside the lists) would store "COM0" or
  // a position of -1: the user must choose first.
  const bool unchosen =
      (port.kind == PortKind::Com && (port.number < 1 || baud < 0 || parity < 0)) ||
      (port.kind == PortKind::Lpt && port.number < 1);
  ShowMessage(MessageOf(unchosen ? UpdateOutcome::ConfigFailed
                                 : UpdatePort(g_strSelectedItem, port, baud, parity)));
}

void CNerolfDlg::OnRemove() {
  if (IsCategoryLabel(g_strSelectedItem)) {
    AfxMessageBox("Please Select the device you want to delete!", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (!RemoveEntry(g_strSelectedItem)) AfxMessageBox(kRemoveErrorText, MB_OK);
  m_treeDevices.DeleteItem(m_treeDevices.GetSelectedItem());
}

void CNerolfDlg::OnAddLdn() {
  CAddLdn add;
  add.DoModal();
}

void CNerolfDlg::OnOposTest() {
  Test test;
  test.DoModal();
}
