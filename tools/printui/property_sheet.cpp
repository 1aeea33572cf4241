// SPDX-License-Identifier: Apache-2.0
#include "tools/printui/property_sheet.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "platform/error_text.h"
#include "platform/winspool.h"
#include "tools/printui/port_list.h"

namespace {

// Shows a printer's level 2 settings in a four-page dialog and writes the port, location and
// comment back. Load must succeed before the dialog is shown, since OnInitDialog fills the
// controls from the fields it sets. Edits live only in the controls: OnCommand enables the Apply
// button when one changes, and that enabled state is the sole record of unsaved work. Apply reads
// the controls and saves them, for both the Apply and OK buttons. All pages share one dialog, and
// ShowPage switches them by control id.
constexpr int kTabs = 12320;
constexpr int kApply = 12321;
constexpr int kPrinterName = 1101, kLocation = 1103, kComment = 1105, kModel = 1107,
              kPortShown = 1109;
constexpr int kPortList = 1303, kPortDescription = 1305;
constexpr int kDriver = 1402, kPrintProcessor = 1404, kDatatype = 1406;
// The controls of page k have the ids from kFirstPageControl + 100 k to kFirstPageControl + 100 k + 99.
constexpr int kFirstPageControl = 1100;

struct ChineseText {
  int id;
  const char* text;
};
constexpr ChineseText kChineseTexts[] = {
    {1102, "\xCE\xBB\xD6\xC3\x3A"},  // 位置:
    {1104, "\xD7\xA2\xCA\xCD\x3A"},  // 注释:
    {1106, "\xD0\xCD\xBA\xC5\x3A"},  // 型号:
    {1108, "\xB6\xCB\xBF\xDA\x3A"},  // 端口:
    {1201,
     "\xB2\xBB\xB9\xB2\xCF\xED\xD5\xE2\xCC\xA8\xB4\xF2\xD3\xA1\xBB\xFA\xA1\xA3"},  // 不共享这台打印机。
    {1301,
     "\xB4\xF2\xD3\xA1\xB5\xBD\xCF\xC2\xC1\xD0\xB6\xCB\xBF\xDA\xA1\xA3\xCE\xC4\xB5\xB5\xBD\xAB\xD4\xDA\xB6\xCB\xBF\xDA"
     "\xCB\xF9\xC1\xAC\xBD\xD3\xB5\xC4\xC9\xE8\xB1\xB8\xC9\xCF\xB4\xF2\xD3\xA1\xA1\xA3"},  // 打印到下列端口。文档将在端口所连接的设备上打印。
    {1302, "\xB6\xCB\xBF\xDA\x3A"},                          // 端口:
    {1304, "\xC3\xE8\xCA\xF6\x3A"},                          // 描述:
    {1401, "\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2\x3A"},          // 驱动程序:
    {1403, "\xB4\xF2\xD3\xA1\xB4\xA6\xC0\xED\xC6\xF7\x3A"},  // 打印处理器:
    {1405, "\xCA\xFD\xBE\xDD\xC0\xE0\xD0\xCD\x3A"},          // 数据类型:
    {1, "\xC8\xB7\xB6\xA8"},                                 // 确定
    {2, "\xC8\xA1\xCF\xFB"},                                 // 取消
    {12321, "\xD3\xA6\xD3\xC3\x28\x26\x41\x29"},             // 应用(&A)
};
constexpr const char* kChineseTabs[] = {"\xB3\xA3\xB9\xE6", "\xB9\xB2\xCF\xED", "\xB6\xCB\xBF\xDA",
                                        "\xB8\xDF\xBC\xB6"};

// Page 2 owns the ids 1300 to 1399, so kPortList, 1303, is shown there and hidden on the other
// pages.
bool OnPage(int id, int page) {
  return id >= kFirstPageControl + 100 * page && id < kFirstPageControl + 100 * (page + 1);
}

// The spooler's strings may be null, which a std::string cannot be built from.
std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

std::string PropertySheetTitle(const std::string& printer, LANGID language) {
  return printer + (language == 0x0804 ? " \xCA\xF4\xD0\xD4" : " Properties");  // 属性
}

PrinterPropertySheet::PrinterPropertySheet(std::string printer, LANGID language)
    : CDialog(200), printer_(std::move(printer)), language_(language) {}

bool PrinterPropertySheet::Load() {
  if (printer_.empty()) {  // no printer is named (an empty name would open the print server)
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  HANDLE handle = nullptr;
  if (!OpenPrinterA(printer_.data(), &handle, nullptr)) return false;
  DWORD needed = 0;
  // The first call has no buffer and only asks for the size; if needed stays zero, the load fails
  // without a second call.
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  const bool ok = needed > 0 && GetPrinterA(handle, 2, buffer.data(), needed, &needed);
  // Taken before ClosePrinter, which may overwrite it, and put back for the caller on failure.
  const DWORD error = GetLastError();
  ClosePrinter(handle);
  if (!ok) {
    SetLastError(error);
    return false;
  }
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  // The pointers in info lead into buffer, so each text is copied out before the buffer is freed.
  // The spooler's own form of the name replaces the one given, and Apply later opens the printer
  // by it.
  printer_ = Text(info->pPrinterName);
  port_ = Text(info->pPortName);
  driver_ = Text(info->pDriverName);
  comment_ = Text(info->pComment);
  location_ = Text(info->pLocation);
  print_processor_ = Text(info->pPrintProcessor);
  datatype_ = Text(info->pDatatype);
  return true;
}

BOOL PrinterPropertySheet::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(PropertySheetTitle(printer_, language_));
  if (language_ == 0x0804) SetChineseTexts();
  SetDlgItemText(kPrinterName, printer_.c_str());
  SetDlgItemText(kLocation, location_.c_str());
  SetDlgItemText(kComment, comment_.c_str());
  SetDlgItemText(kModel, driver_.c_str());
  SetDlgItemText(kPortShown, port_.c_str());
  SetDlgItemText(kDriver, driver_.c_str());
  SetDlgItemText(kPrintProcessor, print_processor_.c_str());
  SetDlgItemText(kDatatype, datatype_.c_str());
  auto* ports = static_cast<CComboBox*>(GetDlgItem(kPortList));
  for (const PortChoice& choice : PrinterPorts(port_, language_)) {
    // Filled in step with the combo box: ShowPortDescription uses the selected index in
    // port_choices_, so both must keep the same order.
    port_choices_.emplace_back(choice.name, choice.description);
    ports->AddString(choice.name.c_str());
    if (::strcasecmp(choice.name.c_str(), port_.c_str()) == 0)
      ports->SetCurSel(ports->GetCount() - 1);
  }
  ShowPortDescription();
  ShowPage(0);
  return TRUE;
}

void PrinterPropertySheet::SetChineseTexts() {
  for (const ChineseText& t : kChineseTexts) SetDlgItemText(t.id, t.text);
  auto& tabs = static_cast<CTabCtrl&>(*GetDlgItem(kTabs));
  auto& items = tabs.control().items;
  // Stops at the shorter of the two lists, so surplus tabs would keep their labels.
  for (std::size_t i = 0; i < items.size() && i < std::size(kChineseTabs); ++i)
    items[i] = kChineseTabs[i];
  NotifyChanged(&tabs.control());
}

void PrinterPropertySheet::ShowPage(int index) {
  for (const auto& control : controls()) {
    const int id = control->control().id;
    // Ids outside 1100 to 1499, such as the tab control and the Apply button, belong to no page
    // and are left as they are.
    if (id < kFirstPageControl || id >= kFirstPageControl + 400) continue;
    control->ShowWindow(OnPage(id, index) ? SW_SHOW : SW_HIDE);
  }
}

void PrinterPropertySheet::ShowPortDescription() {
  const int sel = static_cast<CComboBox*>(GetDlgItem(kPortList))->GetCurSel();
  // With nothing selected the index is negative, and the description is cleared.
  const bool chosen = sel >= 0 && sel < static_cast<int>(port_choices_.size());
  SetDlgItemText(kPortDescription, chosen ? port_choices_[sel].second.c_str() : "");
}

BOOL PrinterPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->idFrom == kTabs && header->code == TCN_SELCHANGE) {
    ShowPage(static_cast<CTabCtrl*>(GetDlgItem(kTabs))->GetCurSel());
    *pResult = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, pResult);
}

BOOL PrinterPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if ((id == kPortList && code == CBN_SELCHANGE) ||
      ((id == kLocation || id == kComment) && code == EN_CHANGE)) {
    if (id == kPortList) ShowPortDescription();
    GetDlgItem(kApply)->EnableWindow(TRUE);
    return TRUE;
  }
  if (code == BN_CLICKED && id == kApply) {
    // A failed save leaves the button enabled, so the changes still count as unsaved.
    if (Apply()) GetDlgItem(kApply)->EnableWindow(FALSE);
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDOK) {
    // A disabled Apply button means there is nothing to save, and the sheet closes at once;
    // otherwise it closes only after a successful save.
    if (!GetDlgItem(kApply)->IsWindowEnabled() || Apply()) EndDialog(IDOK);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

bool PrinterPropertySheet::Apply() {
  CString port, location, comment;
  GetDlgItem(kPortList)->GetWindowText(port);
  GetDlgItemText(kLocation, location);
  GetDlgItemText(kComment, comment);
  HANDLE handle = nullptr;
  bool ok = OpenPrinterA(printer_.data(), &handle, nullptr);
  if (ok) {
    // The settings are read afresh, so the fields not edited here go back as the spooler has them
    // now.
    DWORD needed = 0;
    GetPrinterA(handle, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ok = needed > 0 && GetPrinterA(handle, 2, buffer.data(), needed, &needed);
    if (ok) {
      auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
      // An empty port text keeps the spooler's port, while an empty location or comment is written
      // as it is. The pointers lead into local strings, which must live until SetPrinterA returns.
      if (!port.empty()) info->pPortName = port.data();
      info->pLocation = location.data();
      info->pComment = comment.data();
      ok = SetPrinterA(handle, 2, buffer.data(), 0);
    }
    const DWORD error = GetLastError();
    ClosePrinter(handle);
    SetLastError(error);
  }
  if (!ok) {
    // Serves a failed open, read or write alike, as the error was put back after ClosePrinter.
    const auto text = tillkit::SystemMessageText(GetLastError(), language_);
    MessageBox(text ? text->c_str() : "The settings could not be saved.", "Printers",
               MB_OK | MB_ICONERROR);
    return false;
  }
  // The stored port follows only a successful save, and the first page then shows it.
  port_ = port.empty() ? port_ : port;
  SetDlgItemText(kPortShown, port_.c_str());
  return true;
}
