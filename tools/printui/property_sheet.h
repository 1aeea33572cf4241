// SPDX-License-Identifier: Apache-2.0
// The printer property sheet: "NAME Properties" (or "NAME 属性" for Chinese (PRC)), a tab control of
// four pages, General, Sharing, Ports and Advanced; the third is the port page, which changes the
// printer's port in the spooler (SetPrinterA) on OK or Apply, as the General page changes its location
// and comment.
#pragma once

#include <string>

#include "platform/dialog/dialog.h"

class PrinterPropertySheet : public CDialog {
 public:
  // printer: the name the spooler knows (GBK).
  PrinterPropertySheet(std::string printer, LANGID language);

  // Reads the printer from the spooler; false (with the Windows error for GetLastError) when there is
  // no such printer.
  bool Load();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  void SetChineseTexts();
  void ShowPage(int index);
  void ShowPortDescription();
  // Writes the changed settings to the spooler; false (after telling the user why) when it refused.
  bool Apply();

  std::string printer_;
  LANGID language_;
  std::string port_, driver_, comment_, location_, print_processor_, datatype_;
  std::vector<std::pair<std::string, std::string>> port_choices_;  // name, description
};

// The sheet's title for a printer in a language.
std::string PropertySheetTitle(const std::string& printer, LANGID language);
