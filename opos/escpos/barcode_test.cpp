// SPDX-License-Identifier: Apache-2.0
// PrintBarCode data of each symbology checked and sent in the form ESC/POS printers take, with the
// module width that makes the barcode as wide as asked.
#include "opos/escpos/barcode.h"

#include <gtest/gtest.h>

namespace opos::escpos {
namespace {

struct Case {
  Long symbology;
  std::string data;
  int m;             // GS k m; 0: refused
  std::string sent;  // the data the printer gets
  int module;        // GS w
};

TEST(Barcode, EachSymbologyTakesItsData) {
  const Case cases[] = {
      {PTR_BCS_UPCA, "01234567890", 65, "01234567890", 6},
      {PTR_BCS_UPCA, "123456789012", 65, "123456789012", 6},  // check digit 2 is right
      {PTR_BCS_UPCA, "123456789013", 0, "", 0},               // wrong check digit
      {PTR_BCS_UPCA, "1234567890", 0, "", 0},
      {PTR_BCS_UPCE, "01234567890", 0, "", 0},              // item 67890 has no UPC-E form
      {PTR_BCS_UPCE, "04210000526", 66, "04210000526", 6},  // maker 42100: items up to 999
      {PTR_BCS_UPCE, "425261", 66, "04210000526", 6},  // UPC-E form, expanded for every printer
      {PTR_BCS_UPCE, "0425261", 66, "04210000526", 6},
      {PTR_BCS_UPCE, "2425261", 0, "", 0},  // number system 2
      {PTR_BCS_EAN13, "012345678901", 67, "012345678901", 6},
      {PTR_BCS_EAN13, "4006381333931", 67, "4006381333931", 6},
      {PTR_BCS_EAN8, "0123456", 68, "0123456", 6},
      {PTR_BCS_EAN8, "01234x6", 0, "", 0},
      {PTR_BCS_Code39, "*01234567*", 69, "*01234567*", 3},  // 10 characters, 160 modules
      {PTR_BCS_Code39, "abc-1", 69, "ABC-1", 5},
      {PTR_BCS_Code39, "A_B", 0, "", 0},
      {PTR_BCS_ITF, "01234567890", 0, "", 0},            // ITF needs pairs of digits
      {PTR_BCS_ITF, "0123456789", 70, "0123456789", 5},  // 99 modules
      {PTR_BCS_Codabar, "B1234567890B", 70 + 1, "B1234567890B", 3},
      {PTR_BCS_Codabar, "1234", 0, "", 0},                  // no start and stop characters
      {PTR_BCS_Code93, "0123456789", 72, "0123456789", 4},  // 127 modules
      {PTR_BCS_Code128, "{A0123456789", 73, "{A0123456789", 3},
      {PTR_BCS_Code128, "{A12{S{S{CAB{BAB", 73, "{A12{S{S{CAB{BAB", 3},
      {PTR_BCS_Code128, "plain", 73, "{Bplain", 6},  // plain text is code set B
      {PTR_BCS_Code128, "{C\x01\x64", 0, "", 0},     // code set C holds the values 0-99
      {PTR_BCS_Code128, "{B{X", 0, "", 0},
      {999, "1", 0, "", 0},
  };
  for (const Case& c : cases) {
    const Barcode b = EncodeBarcode({c.symbology, c.data, 80, 576, PTR_BC_TEXT_BELOW, 576});
    if (c.m == 0) {
      EXPECT_EQ(b.status.code, OPOS_E_ILLEGAL) << c.symbology << " " << c.data;
      EXPECT_FALSE(b.error.empty());
      continue;
    }
    ASSERT_TRUE(b.status.ok()) << c.symbology << " " << c.data << ": " << b.error;
    std::string expected = {0x1D,
                            'h',
                            80,
                            0x1D,
                            'w',
                            static_cast<char>(c.module),
                            0x1D,
                            'H',
                            2,
                            0x1D,
                            'f',
                            0,
                            0x1D,
                            'k',
                            static_cast<char>(c.m),
                            static_cast<char>(c.sent.size())};
    EXPECT_EQ(b.command, expected + c.sent) << c.symbology << " " << c.data;
  }
}

TEST(Barcode, WidthHeightAndTextPosition) {
  // Asked narrower than 2 dots a module: 2 dots, as long as the line holds it.
  Barcode b = EncodeBarcode({PTR_BCS_EAN13, "012345678901", 300, 10, PTR_BC_TEXT_NONE, 576});
  ASSERT_TRUE(b.status.ok());
  EXPECT_EQ(b.width_dots, 190);
  EXPECT_EQ(b.height_dots, 255) << "a printer bars at most 255 dots tall";
  EXPECT_EQ(b.command.substr(0, 9), std::string("\x1dh\xff\x1dw\x02\x1dH\x00", 9));
  b = EncodeBarcode({PTR_BCS_EAN13, "012345678901", 80, 576, PTR_BC_TEXT_ABOVE, 576});
  EXPECT_EQ(b.command[8], 1);
  EXPECT_EQ(b.height_dots, 80 + 30);
  // Too wide for the line even at 2 dots a module.
  b = EncodeBarcode({PTR_BCS_Code128, std::string(60, 'x'), 80, 576, PTR_BC_TEXT_NONE, 576});
  EXPECT_EQ(b.status.code, OPOS_E_ILLEGAL);
  EXPECT_EQ(EncodeBarcode({PTR_BCS_EAN8, "0123456", 80, 576, -20, 576}).status.code,
            OPOS_E_ILLEGAL);
  EXPECT_EQ(EncodeBarcode({PTR_BCS_EAN8, "0123456", 0, 576, PTR_BC_TEXT_NONE, 576}).status.code,
            OPOS_E_ILLEGAL);
}

}  // namespace
}  // namespace opos::escpos
