// SPDX-License-Identifier: Apache-2.0
#include "nerolf/exerciser/test_dlg.h"

#include <cstdio>
#include <iterator>

#include "nerolf/config_ui/resource.h"
#include "nerolf/config_ui/selected_item.h"
#include "nerolf/exerciser/opos_constants.h"
#include "nerolf/exerciser/samples.h"

namespace {

// The same nine buttons that OnCommand maps to samples. A new sample button belongs in both
// places, or it stays enabled after a failed start and while another sample waits for the idle
// state.
constexpr int kSampleButtons[] = {
    IDC_BTN_SAMPLE_PRINT, IDC_BTN_LOGO,          IDC_BTN_BARCODE,     IDC_BTN_MERCHANT,
    IDC_BTN_CUSTOMER,     IDC_BTN_PRINT_RECEIPT, IDC_BTN_ATM_RECEIPT, IDC_BTN_ACCOUNT_SUMMARY,
    IDC_BTN_DIRECTIO};

constexpr LONG kClaimTimeoutMs = 500;
constexpr const char* kBitmapFile = "Bmp\\Lion.bmp";
constexpr UINT_PTR kIdleTimer = 1;

}  // namespace

Test::Test(CWnd* pParent) : CDialog(IDD_OPOSTEST, pParent) {}

void Test::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_OPOS_POSPRINTER, m_OposPrinter);
  DDX_Radio(pDX, IDC_RADIO_PART_CUT, m_nCutMode);
}

// Leaves the window open: only the samples are disabled, and the device is still closed in
// OnDestroy, whichever step failed.
void Test::StartFailed(LPCSTR message) {
  AfxMessageBox(message, MB_OK);
  EnableSamples(FALSE);
}

void Test::EnableSamples(BOOL enable) {
  for (int id : kSampleButtons) GetDlgItem(id)->EnableWindow(enable);
}

BOOL Test::OnInitDialog() {
  CDialog::OnInitDialog();  // binds the proxy to the control of item 1024

  // The outcome of each start step is read from ResultCode right after the call, before the next
  // step can replace it.
  m_OposPrinter.Open(g_strSelectedItem.c_str());
  if (m_OposPrinter.GetResultCode() != OPOS_SUCCESS) {
    StartFailed(kNotRegisteredText);
    return TRUE;
  }
  m_OposPrinter.ClaimDevice(kClaimTimeoutMs);
  if (m_OposPrinter.GetResultCode() != OPOS_SUCCESS) {
    StartFailed(kNoExclusiveUseText);
    return TRUE;
  }
  m_OposPrinter.SetDeviceEnabled(TRUE);
  if (m_OposPrinter.GetResultCode() != OPOS_SUCCESS) {
    StartFailed(kDisabledText);
    return TRUE;
  }
  m_OposPrinter.SetMapMode(PTR_MM_METRIC);
  // The map mode is set first because the line width and the bitmap width are both in its units: a
  // reported width of 7207 gives 7207 / 3 = 2402.
  m_OposPrinter.SetBitmap(1, PTR_S_RECEIPT, kBitmapFile, m_OposPrinter.GetRecLineWidth() / 3,
                          PTR_BM_CENTER);
  m_OposPrinter.GetResultCode();  // a bitmap that could not be set is not reported here
  m_nCutMode = 0;
  UpdateData(FALSE);
  return TRUE;
}

BOOL Test::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_BTN_SAMPLE_PRINT: SamplePrint(*this); return TRUE;
      case IDC_BTN_MERCHANT: MerchantCopy(*this); return TRUE;
      case IDC_BTN_CUSTOMER: CustomerCopy(*this); return TRUE;
      case IDC_BTN_PRINT_RECEIPT: PrintReceipt(*this); return TRUE;
      case IDC_BTN_ATM_RECEIPT: AtmReceipt(*this); return TRUE;
      case IDC_BTN_ACCOUNT_SUMMARY: AccountSummary(*this); return TRUE;
      case IDC_BTN_LOGO: LogoSample(*this); return TRUE;
      case IDC_BTN_BARCODE: BarcodeSample(*this); return TRUE;
      case IDC_BTN_DIRECTIO: FileTransfer(*this); return TRUE;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void Test::OnDestroy() {
  // A sample still waiting for the idle state ends with the window: Close drops what it left.
  KillTimer(kIdleTimer);
  // Dropped before Close, so no continuation can print to a closed device.
  idle_then_ = nullptr;
  m_OposPrinter.Close();
  CDialog::OnDestroy();
}

void Test::FeedAndCut() {
  char feed[32];
  std::snprintf(feed, sizeof feed, "\x1b|%dlF",
                static_cast<int>(m_OposPrinter.GetRecLinesToPaper()));
  m_OposPrinter.PrintNormal(PTR_S_RECEIPT, feed);
  // Fetches the radio choice now, so a change made since the dialog opened counts for this cut.
  // Mode 2 matches neither branch below and leaves the paper uncut.
  UpdateData(TRUE);
  if (!m_OposPrinter.GetCapRecPapercut()) return;
  if (m_nCutMode == 0)
    m_OposPrinter.CutPaper(50);
  else if (m_nCutMode == 1)
    m_OposPrinter.CutPaper(100);
}

CString Test::PaddedLine(const CString& left, const CString& right) {
  // Signed arithmetic lets texts that are too wide give a negative count instead of a huge
  // unsigned one: 20 - 7 - 14 = -1, which becomes no blanks.
  const long blanks = static_cast<long>(m_OposPrinter.GetRecLineChars()) -
                      static_cast<long>(right.size()) - static_cast<long>(left.size());
  return left + CString(blanks > 0 ? static_cast<std::size_t>(blanks) : 0, ' ') + right;
}

// `then` may run after this function has returned, so it must not hold references to the caller's
// locals. There is room for one waiting continuation; a second would replace the first.
void Test::WhenIdle(std::function<void(bool idle)> then) {
  if (m_OposPrinter.GetState() == OPOS_S_IDLE) {
    then(true);
    return;
  }
  idle_then_ = std::move(then);
  idle_deadline_ = dlg::Now() + kIdleWaitMs;
  EnableSamples(FALSE);  // a sample now would print into the unfinished one
  SetTimer(kIdleTimer, kIdlePollMs);
}

void Test::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kIdleTimer || !idle_then_) return;
  const bool idle = m_OposPrinter.GetState() == OPOS_S_IDLE;
  // State is read before the deadline is checked, so a device found idle on the last poll still
  // gets `then(true)`.
  if (!idle && dlg::Now() < idle_deadline_) return;
  KillTimer(kIdleTimer);
  // Done before the continuation runs: if that calls WhenIdle again, the buttons it disables must
  // stay disabled.
  EnableSamples(TRUE);
  // Moved to a local and the member cleared before the call, so a continuation can store its own
  // next step without it being erased here.
  auto then = std::move(idle_then_);
  idle_then_ = nullptr;
  then(idle);
}
