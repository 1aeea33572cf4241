// SPDX-License-Identifier: Apache-2.0
// The cashier's consent: a page the shop has not trusted asks to print, and the person at the till
// answers. The print service starts tillkit-printd-consent ORIGIN, which shows this dialog and prints
// one of four answers; the service acts on it (and keeps a remembered one in its origin lists).
//
// The dialog (template 100 of consent.rc): the origin in a read-only field, "wants to print to your
// receipt printers.", "Remember this decision", Allow and Block.
// - Block is the default button and has the focus; Allow is disabled for its first second.
// - Allow and Block (a click, or Enter on the focused button) answer with the box's state.
// - Esc and the close box dismiss the question: "block", never remembered (nobody decided).
// - Nobody answering within 60 s: "block", not remembered, so the service never waits for ever.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/dialog/dialog.h"

namespace printd::desktop {

// Resource ids of consent.rc.
inline constexpr UINT kConsentDialog = 100;
inline constexpr int kOriginField = 1001;
inline constexpr int kWantsText = 1002;
inline constexpr int kRememberBox = 1003;
inline constexpr int kAllowButton = IDYES;
inline constexpr int kBlockButton = IDNO;
inline constexpr UINT kIconId = 128;
inline constexpr UINT kChineseWantsString = 201;  // then the box, Allow, Block

// How long Allow stays disabled, and how long the question waits for an answer.
inline constexpr UINT kArmingMs = 1000;
inline constexpr UINT kTimeoutMs = 60000;
// The dialog's result when nobody answered in time (the number a timed message box returns).
inline constexpr int kTimedOut = 32000;

// The answers the program prints, one line on standard output.
std::string AnswerText(int dialog_result, bool remember);

// Checks ORIGIN as the command line gives it: the text a browser sends in its Origin header is
// printable ASCII (host names in their ASCII form). Anything else is refused before a window opens.
bool AcceptableOrigin(const std::string& origin);

class ConsentDialog : public CDialog {
 public:
  ConsentDialog(std::string origin, bool chinese);
  bool remember() const { return remember_; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void OnOK() override;      // Enter with no default button is never an Allow
  void OnCancel() override;  // Esc and the close box

 private:
  void Answer(int result);

  std::string origin_;  // ASCII: the same bytes in GBK
  bool chinese_;
  bool remember_ = false;
};

// The application: registers the resources, asks, and prints the answer to `out`.
class ConsentApp : public CWinApp {
 public:
  ConsentApp(std::string origin, std::ostream& out);
  BOOL InitInstance() override;
  int ExitInstance() override { return 0; }

 private:
  std::string origin_;
  std::ostream& out_;
};

// Makes consent.rc the program's resources.
void UseConsentResources();

}  // namespace printd::desktop
