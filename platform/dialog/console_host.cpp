// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/console_host.h"

#include <ostream>

#include "platform/dialog/text.h"

namespace dlg {

// Answers for a user who is not there: a message box is printed as UTF-8 and gets the button its
// type marks as default, while modal dialogs and file choosers are cancelled at once.
int DefaultAnswer(UINT type) {
  std::vector<int> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: buttons = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: buttons = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: buttons = {IDRETRY, IDCANCEL}; break;
    default: buttons = {IDOK};
  }
  // The default-button bits count in steps of 0x100: MB_YESNO | MB_DEFBUTTON2 gives 1 and so IDNO.
  // An index past the last button falls back to the first one.
  const std::size_t def = (type & MB_DEFMASK) >> 8;
  return buttons[def < buttons.size() ? def : 0];
}

void ConsoleHost::RunModal(CDialog& dialog) { dialog.EndDialog(IDCANCEL); }

int ConsoleHost::MessageBox(CWnd*, const std::string& text, const std::string&, UINT type) {
  std::string shown = GbkToUtf8(text);
  std::string lines;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Only a "\r" directly before "\n" is dropped here; a lone one inside the text stays.
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    lines.push_back(shown[i]);
  }
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
  out_ << lines << '\n' << std::flush;
  return DefaultAnswer(type);
}

std::optional<std::string> ConsoleHost::OpenFile(CWnd*, const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace dlg
