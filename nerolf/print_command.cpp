// SPDX-License-Identifier: Apache-2.0
#include "nerolf/print_command.h"

#include <ostream>

#include "nerolf/config_ui/nerolf_app.h"
#include "nerolf/config_ui/resource.h"
#include "nerolf/config_ui/selected_item.h"
#include "nerolf/exerciser/opos_constants.h"
#include "nerolf/exerciser/test_dlg.h"
#include "platform/ansi_text.h"
#include "platform/automation/events.h"
#include "platform/dialog/console_host.h"
#include "platform/system_info.h"

namespace nerolf {
namespace {

// The host of a headless run: the "user" presses the cut mode and the sample button once, then the
// close box; message boxes print as the command-line host prints them.
class PrintHost : public dlg::ConsoleHost {
 public:
  PrintHost(const PrintRequest& request, std::ostream& out)
      : ConsoleHost(out), request_(request), out_(out) {}

  void Created(CDialog& dialog) override {
    if (auto* test = dynamic_cast<Test*>(&dialog)) test_ = test;
  }

  void RunModal(CDialog& dialog) override {
    if (auto* test = dynamic_cast<Test*>(&dialog); test && !ran_) {
      ran_ = true;
      Run(*test);
    }
    if (!dialog.ended()) dlg::UserClose(dialog);
    if (!dialog.ended()) dialog.EndDialog(IDCANCEL);
  }

  // The dialog's text, then on the next line why the control failed, in its own words.
  int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                 UINT type) override {
    ++messages_;
    const int answer = ConsoleHost::MessageBox(owner, text, caption, type);
    if (test_) {
      const CString reason = test_->m_OposPrinter.GetErrorString();
      if (!reason.empty()) out_ << tillkit::AnsiToUtf8(reason) << '\n';
    }
    return answer;
  }

  std::optional<std::string> OpenFile(CWnd*, const std::string&, const std::string&) override {
    return request_.file;
  }

  bool started() const { return started_; }
  int messages() const { return messages_; }
  LONG state() const { return state_; }
  LONG result() const { return result_; }
  const CString& reason() const { return reason_; }

 private:
  void Run(Test& test) {
    CWnd* button = test.GetDlgItem(request_.button);
    started_ = button && button->IsWindowEnabled();
    if (!started_) return;  // the start failed and said why
    dlg::UserClick(test, request_.cut_radio);
    // AsyncMode is FALSE on a freshly opened device; setting it again leaves ResultCode at 0, so
    // that after the sample it speaks of the sample's own last call, not of the start's bitmap.
    test.m_OposPrinter.SetAsyncMode(FALSE);
    dlg::UserClick(test, request_.button);
    // A sample that left a step to a window timer (Print Receipt waiting for the idle state) goes on
    // as time passes: the timers fire in real time here.
    while (auto due = dlg::NextDue()) {
      if (*due > dlg::Now()) Sleep(static_cast<DWORD>(*due - dlg::Now()));
      dlg::AdvanceClock(*due);
    }
    // Output the sample left to the device's worker is done when the device is no longer busy.
    while ((state_ = test.m_OposPrinter.GetState()) == OPOS_S_BUSY) {
    }
    result_ = test.m_OposPrinter.GetResultCode();
    if (state_ != OPOS_S_ERROR && result_ == OPOS_SUCCESS) {
      // A transaction the printer could not print stays open, and a sample may have made further
      // calls since (setting AsyncMode back), which leave ResultCode at 0. Ending it once more says
      // why it could not print (and prints it whole if the printer is ready now); with none open it
      // prints nothing and succeeds.
      result_ = test.m_OposPrinter.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
    }
    if (state_ == OPOS_S_ERROR || result_ != OPOS_SUCCESS)
      reason_ = test.m_OposPrinter.GetErrorString();
    automation::DeliverPendingEvents();  // the control's events reach the trace
  }

  const PrintRequest& request_;
  std::ostream& out_;
  Test* test_ = nullptr;
  bool ran_ = false, started_ = false;
  int messages_ = 0;
  LONG state_ = OPOS_S_IDLE, result_ = OPOS_SUCCESS;
  CString reason_;
};

}  // namespace

int SampleButton(const std::string& name, std::optional<std::string>& file) {
  static const struct {
    const char* name;
    int button;
  } kSamples[] = {{"sample", IDC_BTN_SAMPLE_PRINT}, {"merchant", IDC_BTN_MERCHANT},
                  {"customer", IDC_BTN_CUSTOMER},   {"receipt", IDC_BTN_PRINT_RECEIPT},
                  {"atm", IDC_BTN_ATM_RECEIPT},     {"account", IDC_BTN_ACCOUNT_SUMMARY},
                  {"logo", IDC_BTN_LOGO},           {"barcode", IDC_BTN_BARCODE}};
  for (const auto& s : kSamples) {
    if (name == s.name) return s.button;
  }
  if (name.rfind("file=", 0) == 0 && name.size() > 5) {
    file = name.substr(5);
    return IDC_BTN_DIRECTIO;
  }
  return 0;
}

int CutRadio(const std::string& name) {
  if (name == "part") return IDC_RADIO_PART_CUT;
  if (name == "full") return IDC_RADIO_FULL_CUT;
  if (name == "none") return IDC_RADIO_NO_CUT;
  return 0;
}

int RunPrintRequest(const PrintRequest& request, std::ostream& out) {
  LoadNerolfResources();
  g_strSelectedItem = request.ldn;
  PrintHost host(request, out);
  dlg::SetHost(&host);
  Test test;
  const INT_PTR shown = test.DoModal();
  dlg::SetHost(nullptr);
  if (shown == -1) {
    out << "The OPOS POSPrinter control is not installed.\n";
    return 1;
  }
  if (!host.started() || host.messages() > 0) return 1;
  if (host.state() == OPOS_S_ERROR || host.result() != OPOS_SUCCESS) {
    out << "The printer reported a failure (State " << host.state() << ", ResultCode "
        << host.result() << ").\n";
    if (!host.reason().empty()) out << tillkit::AnsiToUtf8(host.reason()) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace nerolf
