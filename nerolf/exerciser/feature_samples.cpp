// SPDX-License-Identifier: Apache-2.0
// The printer's special features: the logo (bitmap 1 and the logo stored in the printer) and the
// nine barcode symbologies.
#include "nerolf/exerciser/opos_constants.h"
#include "nerolf/exerciser/sample_messages.h"
#include "nerolf/exerciser/sample_text.h"
#include "nerolf/exerciser/samples.h"
#include "nerolf/exerciser/test_dlg.h"

namespace {

// FS p 1 0: print the printer's stored image 1 at normal size. Its zero byte is part of the command,
// so the string is built with its length, never from a C string.
const BSTR kStoredLogoCommand(u"\x1c\x70\x01\x00", 4);

struct BarcodeRow {
  const char* caption;
  const char* data;
  LONG symbology;
  const char* failure;
};
constexpr BarcodeRow kBarcodes[] = {
    {"UPC-A", "01234567890", PTR_BCS_UPCA, "Can not print barcode UPC-A."},
    {"UPC-E", "01234567890", PTR_BCS_UPCE, "Can not print barcode UPC-E."},
    {"EAN-13", "012345678901", PTR_BCS_EAN13, "Can not print barcode EAN-13."},
    {"EAN-8", "0123456", PTR_BCS_EAN8, "Can not print barcode EAN-8."},
    {"CODE39", "*01234567*", PTR_BCS_Code39, "Can not print barcode Code39."},
    {"ITF", "01234567890", PTR_BCS_ITF, "Can not print barcode ITF."},
    {"CODABAR", "B1234567890B", PTR_BCS_Codabar, "Can not print barcode Codabar."},
    {"CODE93", "0123456789", PTR_BCS_Code93, "Can not print barcode Code93."},
    {"CODE128", "{A0123456789", PTR_BCS_Code128, "Can not print barcode Code128."},
};

}  // namespace

void LogoSample(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  printer.PrintNormal(PTR_S_RECEIPT, (Esc("|N") + "RAM Logo:\n").c_str());
  printer.PrintNormal(PTR_S_RECEIPT, Esc("|1B").c_str());
  if (printer.GetResultCode() != OPOS_SUCCESS) AfxMessageBox(kCannotPrintBitmapText, MB_OK);
  printer.PrintNormal(PTR_S_RECEIPT, (Esc("|N") + "Flash Logo:\n").c_str());
  LONG data = 0;
  BSTR command = kStoredLogoCommand;
  printer.DirectIO(DIRECTIO_SEND_BYTES, &data, &command);
  test.FeedAndCut();
  printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);  // no transaction was begun
}

void BarcodeSample(Test& test) {
  COPOSPOSPrinter& printer = test.m_OposPrinter;
  for (const BarcodeRow& row : kBarcodes) {
    printer.PrintNormal(PTR_S_RECEIPT, (Esc("|N") + row.caption + "\n").c_str());
    printer.PrintBarCode(PTR_S_RECEIPT, row.data, row.symbology, 1000, printer.GetRecLineWidth(),
                         PTR_BC_LEFT, PTR_BC_TEXT_BELOW);
    if (printer.GetResultCode() != OPOS_SUCCESS) AfxMessageBox(row.failure, MB_OK);
    if (&row != &kBarcodes[std::size(kBarcodes) - 1])
      printer.PrintNormal(PTR_S_RECEIPT, Esc("|500uF").c_str());
  }
  test.FeedAndCut();
  printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);  // no transaction was begun
}
