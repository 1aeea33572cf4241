// SPDX-License-Identifier: Apache-2.0
// Test: the "Opos Test" dialog (template 130). It opens, claims and enables the device named by
// g_strSelectedItem through the POSPrinter control, registers bitmap 1, prints a sample document per
// button and cuts the paper after each as the cut mode says; it closes the device when its window is
// destroyed.
#pragma once

#include <cstdint>
#include <functional>

#include "nerolf/exerciser/opos_posprinter.h"
#include "platform/dialog/dialog.h"

class Test : public CDialog {
 public:
  explicit Test(CWnd* pParent = nullptr);

  // The end of every sample but the file transfer: feed RecLinesToPaper lines, then cut as the cut
  // mode says (when the printer has a cutter).
  void FeedAndCut();
  // left + blanks + right, as wide as RecLineChars (no blanks when the texts are as wide or wider).
  CString PaddedLine(const CString& left, const CString& right);
  // Calls `then(true)` once the device reports State idle: at once when it does now, else from a
  // timer that polls State while the window goes on serving the user, the sample buttons disabled
  // meanwhile. A device that is not idle within kIdleWaitMs gets `then(false)`.
  void WhenIdle(std::function<void(bool idle)> then);

  COPOSPOSPrinter m_OposPrinter;  // bound to item 1024
  int m_nCutMode = 0;             // 0 "Part Cut", 1 "Full Cut", 2 "No Cut"

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR nIDEvent) override;

 private:
  // A start step failed: tell the user and disable the sample buttons.
  void StartFailed(LPCSTR message);
  void EnableSamples(BOOL enable);

  std::function<void(bool)> idle_then_;  // the rest of the sample waiting for the idle state
  std::int64_t idle_deadline_ = 0;       // on the window timers' clock
};

// The messages of the start.
inline constexpr const char* kNotRegisteredText =
    "This device has not been registered, or can't use.";
inline constexpr const char* kNoExclusiveUseText =
    "Fails to get the exclusive right for the device,Make sure the printer is connected correctly!";
inline constexpr const char* kDisabledText = "Now the device is disabled to use.";

// How long WhenIdle waits, and how often it asks.
inline constexpr int kIdleWaitMs = 10000;
inline constexpr UINT kIdlePollMs = 100;
