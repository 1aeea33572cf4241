// SPDX-License-Identifier: Apache-2.0
#include "printd/desktop/consent_dialog.h"

#include <mutex>
#include <ostream>
#include <string_view>

#include "platform/dialog/resources.h"
#include "printd/desktop/ui_language.h"

extern const unsigned char kConsentResources[];
extern const unsigned kConsentResources_size;

namespace printd::desktop {
namespace {

constexpr UINT_PTR kArmingTimer = 1;
constexpr UINT_PTR kTimeoutTimer = 2;

}  // namespace

std::string AnswerText(int dialog_result, bool remember) {
  // Only a button is a decision; a dismissed or unanswered question is a refusal for this time.
  if (dialog_result == kAllowButton) return remember ? "allow remember" : "allow";
  if (dialog_result == kBlockButton) return remember ? "block remember" : "block";
  return "block";
}

bool AcceptableOrigin(const std::string& origin) {
  if (origin.empty()) return false;
  for (unsigned char c : origin) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

void UseConsentResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    dlg::SetProgramResources(dlg::ResourceSet::Parse(
        std::string_view(reinterpret_cast<const char*>(kConsentResources), kConsentResources_size),
        "consent.rc"));
  });
}

ConsentDialog::ConsentDialog(std::string origin, bool chinese)
    : CDialog(kConsentDialog), origin_(std::move(origin)), chinese_(chinese) {}

BOOL ConsentDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWinApp* app = AfxGetApp()) {
    SetIcon(app->LoadIcon(kIconId), TRUE);
    SetIcon(app->LoadIcon(kIconId), FALSE);
  }
  // The origin goes into an edit field: its text is shown as it is (an origin like "<b>x</b>" is
  // never taken for markup), and a name too long for the field shows its end, where the site's own
  // domain and the port are.
  SetDlgItemText(kOriginField, origin_.c_str());
  if (chinese_) {
    const int ids[] = {kWantsText, kRememberBox, kAllowButton, kBlockButton};
    for (UINT i = 0; i < 4; ++i) {
      CString text;
      if (LoadStringResource(kChineseWantsString + i, text)) SetDlgItemText(ids[i], text.c_str());
    }
  }
  SetTimer(kArmingTimer, kArmingMs);
  SetTimer(kTimeoutTimer, kTimeoutMs);
  return TRUE;
}

BOOL ConsentDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED &&
      (LOWORD(wParam) == kAllowButton || LOWORD(wParam) == kBlockButton)) {
    remember_ = IsDlgButtonChecked(kRememberBox) == BST_CHECKED;
    Answer(LOWORD(wParam));
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void ConsentDialog::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == kArmingTimer) {
    KillTimer(kArmingTimer);
    if (CWnd* allow = GetDlgItem(kAllowButton)) allow->EnableWindow(TRUE);
  } else if (nIDEvent == kTimeoutTimer) {
    remember_ = false;
    Answer(kTimedOut);
  }
}

void ConsentDialog::OnOK() {}

void ConsentDialog::OnCancel() {
  remember_ = false;
  Answer(IDCANCEL);
}

void ConsentDialog::Answer(int result) {
  KillTimer(kArmingTimer);
  KillTimer(kTimeoutTimer);
  EndDialog(result);
}

ConsentApp::ConsentApp(std::string origin, std::ostream& out)
    : CWinApp("tillkit-printd-consent"), origin_(std::move(origin)), out_(out) {}

BOOL ConsentApp::InitInstance() {
  UseConsentResources();
  ConsentDialog dialog(origin_, ChineseUi());
  m_pMainWnd = &dialog;
  const INT_PTR result = dialog.DoModal();
  m_pMainWnd = nullptr;
  out_ << AnswerText(static_cast<int>(result), dialog.remember()) << std::endl;
  return FALSE;
}

}  // namespace printd::desktop
