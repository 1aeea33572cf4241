// SPDX-License-Identifier: Apache-2.0
// Which spooler the layer uses: the one TILLKIT_SPOOLER names, else CUPS when a scheduler answers.
#include <gtest/gtest.h>

#include "platform/error_text.h"
#include "platform/spooler/embedded_spooler.h"
#include "platform/spooler/spooler_backend.h"
#include "platform/testing/private_cupsd.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_prefix.h"
#include "platform/winspool.h"

namespace {

using tillkit::spooler::CurrentSpooler;
using tillkit::spooler::DescribeCurrentSpooler;
using tillkit::testing::PrivateCupsd;
using tillkit::testing::ScopedEnv;
using tillkit::testing::TempPrefix;

// Checks that the setting wins over the scheduler probe, and that a forced spooler which cannot
// serve says why. Both tests walk a table of cases in one process, overriding TILLKIT_SPOOLER and
// CUPS_SERVER for each, which works because the choice is made anew at each call. The first
// compares the name and description of the backend. The second goes through EnumPrintersA and
// reads the message of the last error back as one line.
std::string LastErrorText() {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                 GetLastError(), 0, text, sizeof text, nullptr);
  return text;
}

TEST(SpoolerChoice, TheSettingElseTheSchedulerThatAnswers) {
  TempPrefix prefix;
  PrivateCupsd cupsd;
  if (!cupsd.available()) GTEST_SKIP() << "cupsd is not installed";
  ASSERT_EQ(cupsd.error(), "");
  // Nothing creates a socket at this path, so the probe gets no answer there.
  const std::string nobody = prefix.dir() + "/no-scheduler.sock";
  struct Case {
    const char* setting;  // TILLKIT_SPOOLER, null: unset
    std::string server;
    std::string spooler;
    std::string described;
  } cases[] = {
      {nullptr, cupsd.socket(), "cups", "cups (" + cupsd.socket() + ")"},
      {nullptr, nobody, "embedded", "embedded (" + tillkit::spooler::SpoolDir() + ")"},
      {"embedded", cupsd.socket(), "embedded", "embedded (" + tillkit::spooler::SpoolDir() + ")"},
      {"cups", nobody, "cups", "cups (" + nobody + ")"},
      {"CUPS", cupsd.socket(), "none",
       "none: TILLKIT_SPOOLER is \"CUPS\"; it takes cups or embedded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " " + c.server);
    // Both overrides end with the pass of the loop, so no case sees the values of the one before.
    ScopedEnv setting("TILLKIT_SPOOLER", c.setting);
    ScopedEnv server("CUPS_SERVER", c.server.c_str());
    EXPECT_STREQ(CurrentSpooler().Name(), c.spooler.c_str());
    EXPECT_EQ(DescribeCurrentSpooler(), c.described);
  }
}

TEST(SpoolerChoice, ForcedSpoolerThatCannotServeSaysWhy) {
  TempPrefix prefix;
  struct Case {
    const char* setting;
    DWORD error;
    std::string text;
  } cases[] = {
      {"cups", RPC_S_SERVER_UNAVAILABLE,
       "The RPC server is unavailable. No CUPS scheduler answers at " + prefix.dir() +
           "/none.sock."},
      {"lpd", ERROR_BAD_ENVIRONMENT,
       "The environment is incorrect. TILLKIT_SPOOLER is \"lpd\"; it takes cups or embedded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ScopedEnv setting("TILLKIT_SPOOLER", c.setting);
    ScopedEnv server("CUPS_SERVER", (prefix.dir() + "/none.sock").c_str());
    DWORD needed = 0, count = 0;
    // A spooler without printers succeeds even when given no buffer, so a false result here comes
    // from the refusal and not from the missing buffer.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(LastErrorText(), c.text);
    // The text belongs to that error only: the next error has its own.
    SetLastError(c.error);
    // The very same code is set again, yet the detail must not come back with it.
    EXPECT_EQ(LastErrorText().find("TILLKIT_SPOOLER"), std::string::npos);
  }
}

}  // namespace
