// SPDX-License-Identifier: Apache-2.0
// CNerolfDlg: the main window (dialog 102): the device tree, the port settings panel, Configure,
// Remove, Add LDN, OposTest, and the About box through the system menu.
#pragma once

#include "nerolf/config_ui/selected_item.h"
#include "platform/dialog/dialog.h"

class CNerolfDlg : public CDialog {
 public:
  explicit CNerolfDlg(CWnd* pParent = nullptr);

 protected:
  enum class PanelState { NoEntry, Com, Network, Lpt };

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  void OnSysCommand(UINT nID, LPARAM lParam) override;
  HICON OnQueryDragIcon() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void OnSelChangedTree();
  void OnConfigure();
  void OnRemove();
  void OnAddLdn();
  void OnOposTest();
  LRESULT OnShowNewEntry(WPARAM wParam, LPARAM lParam);
  void SetPanelState(PanelState state);
  void InsertEntryNode(const char* ldn, int class_flag);

  HICON m_hIcon;
  int m_nPortKind = 0;  // PortKind of the entry shown in the panel
  HTREEITEM m_hDevice = nullptr, m_hPosPrinter = nullptr, m_hCashDrawer = nullptr;
  CImageList m_imageList;
  CTreeCtrl m_treeDevices;
  CEdit m_editLdn;
  CIPAddressCtrl m_ipNet;
  CComboBox m_cbCom, m_cbBaudRate, m_cbDataBits, m_cbStopBits, m_cbHandShake, m_cbParity, m_cbLpt;
};

// The About box (dialog 100).
class CAboutDlg : public CDialog {
 public:
  CAboutDlg() : CDialog(100) {}
};
