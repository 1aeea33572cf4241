// SPDX-License-Identifier: Apache-2.0
// The retail documents: Sample Print, the merchant and customer copies of a sales receipt, and Print
// Receipt, turned by 90 degrees with a barcode and an Abort/Retry/Ignore question.
#include <cstdio>

#include "nerolf/exerciser/opos_constants.h"
#include "nerolf/exerciser/sample_messages.h"
#include "nerolf/exerciser/sample_text.h"
#include "nerolf/exerciser/samples.h"
#include "nerolf/exerciser/test_dlg.h"

namespace {

struct SalesItem {
  const char* name;
  double price;
};
constexpr SalesItem kSalesItems[] = {
    {"semi-conductor", 6.98},
    {"energy-saving lighting", 2.47},
    {"Thermal transfer Printer", 67.95},
    {"program-controlled exchanger", 128.23},
};
constexpr double kTax = 12.33;
constexpr double kPayment = 220.00;

CString Dollars(double value) { return FormatAmount("$%.2f", value); }

// The part the merchant and customer copies share: the transaction begun (not checked), the header
// and the items with their sums.
void PrintSalesBody(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const CString date = FormatLocalTime(now, "%B %d, %Y  %p %I:%M");
  printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION);

  printer.PrintNormal(PTR_S_RECEIPT, (Esc("|N") + date + "\n").c_str());
  printer.PrintNormal(PTR_S_RECEIPT, (Esc("|rA") + "TEL 9999-99-9999   C#2\n").c_str());
  printer.PrintNormal(PTR_S_RECEIPT, Esc("|500uF").c_str());
  double subtotal = 0;
  for (const SalesItem& item : kSalesItems) {
    printer.PrintNormal(PTR_S_RECEIPT,
                        (test.PaddedLine(item.name, Dollars(item.price)) + "\n").c_str());
    subtotal += item.price;
  }
  const double total = subtotal + kTax;
  const double change = kPayment - total;
  printer.PrintNormal(PTR_S_RECEIPT, Esc("|500uF").c_str());
  printer.PrintNormal(PTR_S_RECEIPT,
                      (test.PaddedLine("Subtotal", Dollars(subtotal)) + "\n").c_str());
  printer.PrintNormal(PTR_S_RECEIPT, (test.PaddedLine("Tax", Dollars(kTax)) + "\n").c_str());
  // The blanks are counted without the escape sequences, which take no room on paper.
  printer.PrintNormal(
      PTR_S_RECEIPT,
      (Esc("|bC") + Esc("|uC") + test.PaddedLine("Total", Dollars(total)) + "\n").c_str());
  printer.PrintNormal(PTR_S_RECEIPT,
                      (test.PaddedLine("Payment", Dollars(kPayment)) + "\n").c_str());
  printer.PrintNormal(PTR_S_RECEIPT, (test.PaddedLine("Change", Dollars(change)) + "\n").c_str());
}

void FinishTransaction(Test& test) {
  test.FeedAndCut();
  test.m_OposPrinter.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
}

// Print Receipt's body, from "Receipt" to the barcode; a retry prints it again.
void PrintReceiptBody(COPOSPOSPrinter& printer, const CString& date, const CString& time) {
  const CString ruler(45, '-');
  auto line = [&printer](const CString& text) { printer.PrintNormal(PTR_S_RECEIPT, text.c_str()); };
  line(Esc("|4C") + Esc("|bC") + "Receipt\n");
  line(Esc("|2uC") + CString(29, ' ') + date + "\n");
  printer.SetRecLineSpacing(printer.GetRecLineHeight());
  line("No.             Receiver             Time\n");
  line("0013            0031                 " + time + "\n");
  line(Esc("|N") + ruler + "\n");
  line("Dairy(020217)                          $28.00\n");
  line("Frozen(020219)                         $12.00\n");
  line(Esc("|N") + ruler + "\n");
  line("Subtotal                               $40.00\n");
  line("Sales Tax                               $1.80\n");
  line(Esc("|bC") + "Total                                  $41.80\n");
  line("Payment                                $50.00\n");
  line("Change                                  $8.20\n");
  line(Esc("|N") + ruler + "\n");
  printer.PrintBarCode(PTR_S_RECEIPT, "123456789012", PTR_BCS_UPCA, 500,
                       printer.GetRecLineWidth() / 2, PTR_BC_CENTER, PTR_BC_TEXT_BELOW);
}

}  // namespace

void SamplePrint(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  if (!printer.GetCapRecPresent()) {
    AfxMessageBox(kNoReceiptStationText, MB_OK);
    return;
  }
  printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION);
  if (printer.GetResultCode() != OPOS_SUCCESS) {
    AfxMessageBox(kCannotUsePrinterText, MB_OK);
    return;
  }
  const CString lines[] = {
      Esc("|cA") + Esc("|2C") + "Q-Line Printer\n",
      Esc("|500uF"),
      Esc("|cA") + Esc("|2C") + "POS Thermal Printer\n",
      Esc("|800uF"),
      Esc("|cA") + "Easy to load\n",
      Esc("|cA") + "Easy to use\n",
      Esc("|800uF"),
      Esc("|rA") + "The Leader for Printer Solution\n",
      Esc("|500uF"),
      Esc("|cA") + Esc("|2vC") + "Double High\n",
      Esc("|cA") + Esc("|2hC") + "Double Wide\n",
      Esc("|4C") + "Double High and Wide\n",
  };
  for (const CString& line : lines) printer.PrintNormal(PTR_S_RECEIPT, line.c_str());
  FinishTransaction(test);
}

void MerchantCopy(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  PrintSalesBody(test);
  const CString lines[] = {
      Esc("|800uF"),
      Esc("|cA") + Esc("|2C") + "** Merchant Copy **\n",
      Esc("|500uF"),
      Esc("|cA") + Esc("|2C") + "_ _ _ _ _ _ _ _ _ _\n",
      Esc("|cA") + "customer signature",
  };
  for (const CString& line : lines) printer.PrintNormal(PTR_S_RECEIPT, line.c_str());
  FinishTransaction(test);
}

void CustomerCopy(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  PrintSalesBody(test);
  printer.PrintNormal(PTR_S_RECEIPT, Esc("|800uF").c_str());
  printer.PrintBarCode(PTR_S_RECEIPT, "{A12{S{S{CAB{BAB", PTR_BCS_Code128, 1000,
                       printer.GetRecLineWidth(), PTR_BC_CENTER, PTR_BC_TEXT_BELOW);
  if (printer.GetResultCode() != OPOS_SUCCESS) AfxMessageBox(kCannotPrintBarcodeText, MB_OK);
  const CString lines[] = {
      Esc("|500uF"),
      Esc("|cA") + Esc("|2C") + "**   Thank you   **\n",
      Esc("|cA") + Esc("|2C") + "**    " + Esc("|1C") + " Customer Copy " + Esc("|2C") + "    **\n",
      Esc("|cA") + Esc("|2C") + "**   " + Esc("|1C") + "Save Receipt for Returns   **\n",
  };
  for (const CString& line : lines) printer.PrintNormal(PTR_S_RECEIPT, line.c_str());
  FinishTransaction(test);
}

void PrintReceipt(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  if (!printer.GetCapRecPresent()) {
    AfxMessageBox(kNoReceiptStationText, MB_OK);
    return;
  }
  if (!printer.GetCapRecLeft90()) {
    AfxMessageBox(kNoRotationText, MB_OK);
    return;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  const CString date = FormatLocalTime(now, "%B %d, %Y");
  const CString time = FormatLocalTime(now, "%p %I:%M");
  printer.SetAsyncMode(TRUE);
  printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION);
  if (printer.GetResultCode() != OPOS_SUCCESS) {
    AfxMessageBox(kCannotUsePrinterText, MB_OK);  // AsyncMode stays TRUE
    return;
  }
  printer.RotatePrint(PTR_S_RECEIPT, PTR_RP_LEFT90 + PTR_RP_BARCODE + PTR_RP_BITMAP);

  bool aborted = false;
  for (;;) {
    PrintReceiptBody(printer, date, time);
    if (printer.GetResultCode() == OPOS_SUCCESS) break;
    const int answer = test.MessageBox(kOutputFailedQuestion, kRetryCaption,
                                       MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
    if (answer == IDIGNORE) break;
    printer.ClearOutput();
    if (answer != IDRETRY) {  // Abort
      aborted = true;
      break;
    }
    // Retry: the body again, inside the rotation and transaction already begun.
  }

  printer.RotatePrint(PTR_S_RECEIPT, PTR_RP_NORMAL);
  if (!aborted)
    test.FeedAndCut();
  else
    printer.ClearOutput();

  // The transaction ends once the output before it is done; the window goes on serving meanwhile.
  test.WhenIdle([&test](bool idle) {
    COPOSPOSPrinter& p = test.m_OposPrinter;
    if (!idle) {
      char text[160];
      std::snprintf(text, sizeof text, kNotIdleText, kIdleWaitMs / 1000,
                    static_cast<int>(p.GetState()));
      AfxMessageBox(text, MB_OK);
      p.ClearOutput();  // the receipt is given up rather than printed at some later moment
    }
    // The printer's condition is decided here: a fault keeps the transaction whole, and Retry (the
    // paper back in) prints it once. Abort or Ignore give the receipt up: its output is cleared and
    // the emptied transaction ended, so that the next sample can begin its own.
    for (LONG ended = p.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL); ended != OPOS_SUCCESS;) {
      const int answer = test.MessageBox(kOutputFailedQuestion, kRetryCaption,
                                         MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
      if (answer == IDRETRY) {
        ended = p.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
        continue;
      }
      p.ClearOutput();
      p.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
      break;
    }
    p.SetAsyncMode(FALSE);
  });
}
