// SPDX-License-Identifier: Apache-2.0
// Writes the receipts the print service's benchmark sends as pictures: DIR/receipt.png (576 x 1600
// dots, drawn as a page draws it) and DIR/receipt.pdf (80 x 200 mm, one page), each with a QR code.
#include <fstream>
#include <iostream>

#include "printd/picture/test_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_printd_receipts DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  printd::test::EnsureGui();
  std::ofstream(dir + "/receipt.png", std::ios::binary) << printd::test::FileOf(
      printd::test::ReceiptPicture(576, 1600, "https://r.example/bench"), "png");
  std::ofstream(dir + "/receipt.pdf", std::ios::binary)
      << printd::test::ReceiptPdf(80, 200, "https://r.example/bench");
  return 0;
}
