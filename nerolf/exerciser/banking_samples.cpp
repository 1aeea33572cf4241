// SPDX-License-Identifier: Apache-2.0
// The banking documents: the ATM receipt and the account statement printed sideways.
#include <ctime>

#include "nerolf/exerciser/opos_constants.h"
#include "nerolf/exerciser/sample_messages.h"
#include "nerolf/exerciser/sample_text.h"
#include "nerolf/exerciser/samples.h"
#include "nerolf/exerciser/test_dlg.h"

namespace {

// Prints two sample bank documents on the test dialog's printer. AtmReceipt sends its lines
// upright, one at a time, with small feeds between them. AccountSummary switches to asynchronous
// output and sideways printing, builds the whole statement as fixed-width lines, sends them, and
// then restores both modes around the cut. Both documents end with the dialog's FeedAndCut.
struct AtmPair {
  const char* label;
  const char* value;
};
constexpr AtmPair kAtmPairs[] = {
    {"ACCOUNT NO.", "0123456000"},
    {"CURRENT BALANCE", "$100000"},
    {"CHANGE", "$10000"},
};

// `amount_part` is already padded, and its width makes up for the length of the month's name:
// "March/19/1999" (13) plus 27 and "May/19/2000" (11) plus 29 both end at 40, where DESCRIPTION
// starts in the heading.
struct StatementRow {
  int year, month;  // the day is the 19th, at 12:15:01
  CString amount_part;
  double balance;
};

// "March/19/1999": the row's date from its calendar fields.
CString StatementDate(int year, int month) {
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0, so 1999 and 3 become 99 and 2, which is
  // March.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = 19;
  fields.tm_hour = 12;
  fields.tm_min = 15;
  fields.tm_sec = 1;
  fields.tm_isdst = -1;
  return FormatTime(fields, "%B/%d/%Y");
}

}  // namespace

void AtmReceipt(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const CString date = FormatLocalTime(now, "%B %d, %Y  %p %I:%M");
  printer.PrintNormal(PTR_S_RECEIPT, (Esc("|cA") + date + "\n").c_str());
  // Feeds 500 units of the printer's MapMode, which is 5 mm under PTR_MM_METRIC.
  printer.PrintNormal(PTR_S_RECEIPT, Esc("|500uF").c_str());
  for (const AtmPair& pair : kAtmPairs) {
    printer.PrintNormal(PTR_S_RECEIPT, (test.PaddedLine(pair.label, pair.value) + "\n").c_str());
    printer.PrintNormal(PTR_S_RECEIPT, Esc("|200uF").c_str());
  }
  // Added to the 200 units fed after the last pair, this makes 500, the same gap as below the
  // date.
  printer.PrintNormal(PTR_S_RECEIPT, Esc("|300uF").c_str());
  printer.PrintNormal(PTR_S_RECEIPT, (Esc("|cA") + "Happy Christmas!\n").c_str());
  printer.PrintNormal(PTR_S_RECEIPT, (Esc("|cA") + "HAVE A NICE DAY\n").c_str());
  test.FeedAndCut();
}

void AccountSummary(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const CString issue = FormatLocalTime(now, "DATE OF ISSUE:%B/%d/%Y");
  printer.SetAsyncMode(TRUE);
  // Tested before any line is sent, so a printer that refuses rotation prints none of the
  // statement.
  if (printer.RotatePrint(PTR_S_RECEIPT, PTR_RP_RIGHT90) != OPOS_SUCCESS) {
    AfxMessageBox(kNoRotationText, MB_OK);  // AsyncMode stays TRUE
    return;
  }

  // The statement's columns are fixed widths, whatever the printer's line.
  const CString account_label = "ACCOUNT MUMBER:", account_number = "038261151100";
  const CString stars(25, '*');
  const StatementRow rows[] = {
      {1999, 3, FormatAmount("        %.2f", 30.00) + CString(14, ' '), 2666.50},
      {2000, 4, FormatAmount("        %.2f", 30.00) + CString(14, ' '), 2636.50},
      {2000, 5, FormatAmount("         %.2f", 110.00) + CString(14, ' '), 2526.50},
      {2000, 6, CString(17, ' ') + FormatAmount("%.2f    ", 1152.34), 3678.84},
  };
  // The labels are padded to 20 characters: 15 + 5, 14 + 6 and 12 + 8. On the first line the
  // number's 12 characters and 8 spaces then put the issue date at 40.
  std::vector<CString> lines = {
      account_label + CString(5, ' ') + account_number +
          CString(account_label.size() - account_number.size() + 5, ' ') + issue + "\n",
      "ACCOUNT TITLE:" + CString(6, ' ') + "CHECKING ACCOUNT\n",
      "CARD NUMBER:" + CString(8, ' ') + "12345678901234567890\n",
      "\n",
      "MR.and MS.HOLDEN VERRAL" + CString(15, ' ') + stars + "\n",
      "5298 KINGSWAY COURT WEST APT 2" + CString(8, ' ') + "ASK FOR INFORMATION ABOUT\n",
      "TAYSIDE MEDOWS TOWNHOUSE" + CString(14, ' ') + "OUR LOW INTEREST RATE\n",
      "ANYTOWN,  ANYSTATE  98765-4321" + CString(16, ' ') + "AUTOMOBILE LOANS!\n",
      CString(38, ' ') + stars + "\n",
      "\n",
      "DATE           WITHDRAWALS  DEPOSITS    DESCRIPTION         BALANCE\n",
  };
  for (const StatementRow& row : rows) {
    lines.push_back(StatementDate(row.year, row.month) + row.amount_part + "ATM FAST CASH" +
                    FormatAmount("       %.2f", row.balance) + "\n");
  }
  lines.push_back(CString(20, ' ') + "----HAVE A NICE DAY!----\n");
  for (const CString& line : lines) printer.PrintNormal(PTR_S_RECEIPT, line.c_str());

  // Leaving sideways mode is what releases the buffered lines to print, so it has to come before
  // the feed and cut.
  printer.RotatePrint(PTR_S_RECEIPT, PTR_RP_NORMAL);
  test.FeedAndCut();
  printer.SetAsyncMode(FALSE);
}
