// SPDX-License-Identifier: Apache-2.0
// CAddLdn: the add-device dialog (dialog 133): device class, LDN, port and serial settings; "Setting"
// adds the entry, shows the outcome, tells the main window to show it, and closes.
#pragma once

#include "platform/dialog/dialog.h"

class CAddLdn : public CDialog {
 public:
  explicit CAddLdn(CWnd* pParent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;      // "Setting" and Enter: the add, then close
  void OnCancel() override;  // "Return", Esc and the close box: close

  void ApplyPortRule();

  CString m_strLdn;
  CComboBox m_cbClass, m_cbModel, m_cbPort, m_cbBaudRate, m_cbDataBits, m_cbStopBits, m_cbHandShake,
      m_cbParity;
  CIPAddressCtrl m_ipAddress;
};
