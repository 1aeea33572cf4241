// SPDX-License-Identifier: Apache-2.0
// The sample documents of the test dialog's nine buttons. Each runs on the dialog's thread to its
// end and prints through test.m_OposPrinter, using test.PaddedLine and test.FeedAndCut. Print
// Receipt leaves its last step to a timer of the dialog when the device is still busy.
// retail_samples.cpp, banking_samples.cpp, feature_samples.cpp (logo, barcodes), file_transfer.cpp.
#pragma once

class Test;

void SamplePrint(Test& test);     // "Sample Print" (1011): sizes and alignments
void MerchantCopy(Test& test);    // "Merchant" (1015)
void CustomerCopy(Test& test);    // "Customer" (1016)
void PrintReceipt(Test& test);    // "Print Receipt" (1017): turned by 90 degrees, with a barcode
void AtmReceipt(Test& test);      // "ATM Receipt" (1018)
void AccountSummary(Test& test);  // "Account Summ." (1019): a statement printed sideways
void LogoSample(Test& test);      // "Logo" (1012): bitmap 1 and the printer's stored logo
void BarcodeSample(Test& test);   // "Barcode" (1013): nine symbologies
void FileTransfer(Test& test);    // "DirectIO  Sample" (1023): a file sent through DirectIO
