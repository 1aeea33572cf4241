// SPDX-License-Identifier: Apache-2.0
// PrintBarCode's 2D symbologies as GS ( k functions: the settings that fix the symbol's layout, the
// largest module that keeps it inside the box and the line, and refusals with their reasons.
#include "opos/escpos/symbol_2d.h"

#include <gtest/gtest.h>

#include <map>

namespace opos::escpos {
namespace {

// The functions of a GS ( k command string: (cn, fn) -> parameters; the order of (cn, fn) pairs.
struct Functions {
  std::map<std::pair<int, int>, std::string> params;
  std::vector<std::pair<int, int>> order;
  int Byte(int cn, int fn, std::size_t i) const {
    return static_cast<unsigned char>(params.at({cn, fn}).at(i));
  }
};

Functions Parse(const std::string& command) {
  Functions f;
  for (std::size_t i = 0; i < command.size();) {
    EXPECT_EQ(command.substr(i, 3), "\x1d(k");
    const std::size_t length = static_cast<unsigned char>(command[i + 3]) |
                               static_cast<unsigned char>(command[i + 4]) << 8;
    const int cn = static_cast<unsigned char>(command[i + 5]),
              fn = static_cast<unsigned char>(command[i + 6]);
    f.params[{cn, fn}] = command.substr(i + 7, length - 2);
    f.order.push_back({cn, fn});
    i += 5 + length;
  }
  return f;
}

SymbolRequest Request(Long symbology, std::string data, int width, int height, int line = 576) {
  SymbolRequest r;
  r.symbology = symbology;
  r.data = std::move(data);
  r.width_dots = width;
  r.height_dots = height;
  r.available_dots = line;
  return r;
}

TEST(Symbol2D, QrCodeIsModel2WithTheLargestModuleThatFits) {
  const std::string url = "https://tillkit.example";  // 23 bytes: version 2 (25 modules) at level M
  struct Case {
    int width, height, line, module;
  } cases[] = {
      {200, 200, 576, 8}, {576, 100, 576, 4},  {7207, 7207, 576, 16},
      {100, 576, 384, 4}, {400, 400, 384, 15}, {25, 25, 576, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on " << c.line);
    const Barcode b = EncodeSymbol(Request(PTR_BCS_QRCODE, url, c.width, c.height, c.line));
    ASSERT_TRUE(b.status.ok()) << b.error;
    const Functions f = Parse(b.command);
    EXPECT_EQ(f.params.at({49, 65}), std::string("2\0", 2));  // model 2
    EXPECT_EQ(f.Byte(49, 67, 0), c.module);
    EXPECT_EQ(f.params.at({49, 69}), "1");  // level M
    EXPECT_EQ(f.params.at({49, 80}), "0" + url);
    EXPECT_EQ(f.order.back(), std::make_pair(49, 81));  // printed last
    EXPECT_EQ(b.width_dots, 25 * c.module);
    EXPECT_EQ(b.height_dots, 25 * c.module);
  }
  SymbolRequest high = Request(PTR_BCS_QRCODE, url, 576, 576);
  high.qr_level = kQrLevelH;
  EXPECT_EQ(Parse(EncodeSymbol(high).command).params.at({49, 69}), "3");
}

TEST(Symbol2D, EverySymbologyFitsItsBoxWithTheLargestModule) {
  const std::string ticket = "TICKET 0042 GATE B 2024-12-24 15:07";
  struct Case {
    Long symbology;
    std::string data;
    int width, height;
    int cn, module_fn, least, most;
  } cases[] = {
      {PTR_BCS_PDF417, ticket, 576, 200, 48, 67, 2, 8},
      {PTR_BCS_PDF417, ticket, 300, 400, 48, 67, 2, 8},
      {PTR_BCS_DATAMATRIX, ticket, 200, 200, 54, 67, 2, 16},
      {PTR_BCS_DATAMATRIX, ticket, 576, 50, 54, 67, 2, 16},  // wide and low: rectangular
      {PTR_BCS_AZTEC, ticket, 150, 150, 53, 67, 2, 16},
      {PTR_BCS_AZTEC, std::string(120, 'x'), 576, 576, 53, 67, 2, 16},  // full range
      {PTR_BCS_UQRCODE, "\xE6\x94\xB6\xE6\xAC\xBE", 120, 120, 49, 67, 1, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.symbology << " " << c.width << "x" << c.height);
    const Barcode b = EncodeSymbol(Request(c.symbology, c.data, c.width, c.height));
    ASSERT_TRUE(b.status.ok()) << b.error;
    const Functions f = Parse(b.command);
    const int module = f.Byte(c.cn, c.module_fn, 0);
    EXPECT_GE(module, c.least);
    EXPECT_LE(b.width_dots, c.width);
    EXPECT_LE(b.height_dots, c.height);
    // One module more would leave the box (or the module is the largest the printer has).
    if (module < c.most) {
      const int row_ratio = c.cn == 48 ? f.Byte(48, 68, 0) : 1;
      const int columns = b.width_dots / module, rows = b.height_dots / (module * row_ratio);
      if (c.cn != 48) {
        EXPECT_TRUE(columns * (module + 1) > c.width || rows * (module + 1) > c.height);
      }
    }
    EXPECT_EQ(f.params.at({c.cn, 80}), "0" + c.data);
  }
  // DataMatrix sends its shape, columns and rows; wide and low makes it rectangular.
  const Functions rect = Parse(EncodeSymbol(Request(PTR_BCS_DATAMATRIX, ticket, 576, 50)).command);
  EXPECT_EQ(rect.Byte(54, 66, 0), '1');
  const Functions square =
      Parse(EncodeSymbol(Request(PTR_BCS_DATAMATRIX, ticket, 200, 200)).command);
  EXPECT_EQ(square.Byte(54, 66, 0), '0');
  EXPECT_EQ(square.Byte(54, 66, 1), square.Byte(54, 66, 2));
  // Aztec: the form and layers of the symbol measured; compact for little data, full range for more.
  const Functions small = Parse(EncodeSymbol(Request(PTR_BCS_AZTEC, "Az", 576, 576)).command);
  EXPECT_EQ(small.params.at({53, 66}), std::string("1\x01", 2));
  const Functions large =
      Parse(EncodeSymbol(Request(PTR_BCS_AZTEC, std::string(120, 'x'), 576, 576)).command);
  EXPECT_EQ(large.Byte(53, 66, 0), '0');
  // PDF417: columns, rows and level sent, standard form.
  const Functions pdf = Parse(EncodeSymbol(Request(PTR_BCS_PDF417, ticket, 576, 200)).command);
  for (int fn : {65, 66, 67, 68, 69, 70}) EXPECT_TRUE(pdf.params.count({48, fn})) << fn;
  EXPECT_EQ(pdf.params.at({48, 70}), std::string(1, '\0'));
}

TEST(Symbol2D, DataThatDoesNotFitIsRefusedWithItsReason) {
  struct Case {
    Long symbology;
    std::string data;
    int width, height, line;
    std::string reason;
  } cases[] = {
      {PTR_BCS_QRCODE, std::string(3000, '\xB0'), 576, 576, 576, "cannot hold 3000 bytes"},
      {PTR_BCS_DATAMATRIX, std::string(1600, '\x81'), 576, 576, 576, "cannot hold 1600 bytes"},
      {PTR_BCS_PDF417, std::string(2000, '\x01'), 576, 5000, 576, "cannot hold 2000 bytes"},
      {PTR_BCS_AZTEC, std::string(4000, '\x01'), 576, 576, 576, "cannot hold 4000 bytes"},
      {PTR_BCS_QRCODE, std::string(200, 'a'), 576, 40, 576, "the box is 576 x 40"},
      {PTR_BCS_QRCODE, std::string(1000, 'a'), 7207, 7207, 100,
       "the box is 100 x 7207"},  // the line bounds it
      {PTR_BCS_PDF417, std::string(200, 'a'), 576, 20, 576, "does not fit 576 x 20"},
      {PTR_BCS_DATAMATRIX, "x", 15, 15, 576, "the box is 15 x 15"},
      {PTR_BCS_UQRCODE, "\xD6\xD0\xCE\xC4", 576, 576, 576, "no valid UTF-8"},  // GBK, not UTF-8
      {PTR_BCS_UQRCODE, std::string("\xED\xA0\x80", 3), 576, 576, 576,
       "no valid UTF-8"},  // a lone surrogate
      {PTR_BCS_QRCODE, "", 576, 576, 576, "needs data"},
      {PTR_BCS_QRCODE, "x", 0, 576, 576, "above 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const Barcode b = EncodeSymbol(Request(c.symbology, c.data, c.width, c.height, c.line));
    EXPECT_EQ(b.status.code, OPOS_E_ILLEGAL);
    EXPECT_NE(b.error.find(c.reason), std::string::npos) << b.error;
    EXPECT_TRUE(b.command.empty());
  }
}

}  // namespace
}  // namespace opos::escpos
