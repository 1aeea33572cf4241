// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/console_host.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Checks that message texts are printed with plain line breaks and answered with the default
// button, and that the console host stands in when no host is set.
TEST(ConsoleHost, PrintsTheTextAndTakesTheDefaultButton) {
  std::ostringstream out;
  dlg::ConsoleHost host(out);
  dlg::SetHost(&host);
  EXPECT_EQ(MessageBoxA(nullptr, "The printer already exists.\r\n", "harvo", MB_OK), IDOK);
  EXPECT_EQ(AfxMessageBox("\xB0\xB2\xD7\xB0\xCA\xA7\xB0\xDC\xA3\xA1\nline two", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "second", "x", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "retry", "x", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2), IDRETRY);
  // The host is a local object, so the global pointer to it must be cleared before the test ends.
  dlg::SetHost(nullptr);
  EXPECT_EQ(out.str(), "The printer already exists.\n安装失败！\nline two\nsecond\nretry\n");
}

TEST(ConsoleHost, IsTheFallbackWhenNoHostRuns) {
  dlg::SetHost(nullptr);
  EXPECT_NE(dynamic_cast<dlg::ConsoleHost*>(&dlg::CurrentHost()), nullptr);
  EXPECT_EQ(dlg::DefaultAnswer(MB_OKCANCEL), IDOK);
  EXPECT_EQ(dlg::DefaultAnswer(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
}

}  // namespace
