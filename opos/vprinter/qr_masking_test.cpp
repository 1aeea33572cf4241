// SPDX-License-Identifier: Apache-2.0
// The data mask chosen on one mask-000 drawing: every mask derived from it is the symbol libzint draws
// with that mask, across versions (with and without alignment patterns and version information) and
// error correction levels; a matrix that is not a mask-000 QR Code is left alone.
#include "opos/vprinter/qr_masking.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <memory>
#include <string>

namespace vprinter {
namespace {

// libzint's drawing of `data` in `version` and `level` (1-4: L, M, Q, H) with data mask `mask`
// (-1: libzint's own choice).
SymbolMatrix ZintQr(const std::string& data, int version, int level, int mask) {
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = BARCODE_QRCODE;
  symbol->input_mode = DATA_MODE;
  symbol->option_1 = level;
  symbol->option_2 = version;
  symbol->option_3 = mask < 0 ? 0 : (mask + 1) << 8;
  const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                 int(data.size()));
  EXPECT_LT(rc, ZINT_ERROR) << symbol->errtxt;
  SymbolMatrix m;
  m.columns = symbol->width;
  m.rows = symbol->rows;
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.columns; ++c)
      m.modules.push_back((symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1);
  return m;
}

struct Symbol {
  int version, level;
};

// Version 1 (no alignment pattern), 2 (one), 6, 7 (version information starts), 14, 32 (its
// alignment spacing is the exception to the rule), 40 (the largest).
constexpr Symbol kSymbols[] = {{1, 1}, {1, 4}, {2, 2}, {6, 3}, {7, 2}, {14, 4}, {32, 1}, {40, 2}};

TEST(QrMasking, EveryMaskDerivedFromMask000IsTheSymbolDrawnWithThatMask) {
  for (const Symbol& s : kSymbols) {
    const std::string data = "tk" + std::to_string(s.version * 10 + s.level);
    const SymbolMatrix mask_000 = ZintQr(data, s.version, s.level, 0);
    ASSERT_EQ(mask_000.columns, 17 + 4 * s.version);
    for (int mask = 0; mask < 8; ++mask) {
      SymbolMatrix derived = mask_000;
      ASSERT_TRUE(ApplyQrMask(derived, mask));
      EXPECT_EQ(derived.modules, ZintQr(data, s.version, s.level, mask).modules)
          << "version " << s.version << ", level " << s.level << ", mask " << mask;
    }
  }
}

TEST(QrMasking, ChoosesTheMaskOfLowestPenalty) {
  for (const Symbol& s : kSymbols) {
    const std::string data = "r/" + std::to_string(s.version * 7919);
    SymbolMatrix chosen = ZintQr(data, s.version, s.level, 0);
    ASSERT_TRUE(ChooseQrMask(chosen));
    const int score = QrMaskPenalty(chosen);
    bool is_one_of_the_eight = false;
    for (int mask = 0; mask < 8; ++mask) {
      const SymbolMatrix other = ZintQr(data, s.version, s.level, mask);
      EXPECT_GE(QrMaskPenalty(other), score) << "version " << s.version << ", mask " << mask;
      is_one_of_the_eight |= other.modules == chosen.modules;
    }
    EXPECT_TRUE(is_one_of_the_eight) << "version " << s.version;
  }
}

TEST(QrMasking, PenaltyOfPlainSymbols) {
  // 21 × 21 of one colour: N1 (3 + 16) × 42 lines, N2 3 × 400 blocks, N4 10 × 10 (0 % or 100 % dark).
  // A checkerboard scores nothing. A row 1011101 at the left edge meets the light quiet zone: one N3.
  struct Case {
    const char* what;
    int expected;
  } const cases[] = {{"light", 798 + 1200 + 100},
                     {"dark", 798 + 1200 + 100},
                     {"checkerboard", 0},
                     {"finder-like row", 40}};
  for (const Case& c : cases) {
    SymbolMatrix m{21, 21, std::vector<uint8_t>(std::size_t{21} * 21, 0)};
    const std::string what = c.what;
    for (int row = 0; row < 21; ++row)
      for (int column = 0; column < 21; ++column) {
        uint8_t& module = m.modules[size_t(row) * 21 + column];
        if (what == "dark")
          module = 1;
        else if (what != "light")
          module = (row + column) % 2;
      }
    if (what == "finder-like row") {
      // Row 10 of the checkerboard starts 1011101 0 (10 is even: it already reads 1010101…).
      for (int column = 0; column < 7; ++column)
        m.modules[10 * 21 + column] = "1011101"[column] - '0';
      // Columns 2-4 now hold 1 1 1 between the rows above and below, which stay alternating: the
      // only runs are the row's "111", shorter than five, and the 2×2 blocks none.
    }
    EXPECT_EQ(QrMaskPenalty(m), c.expected) << c.what;
  }
}

TEST(QrMasking, LeavesWhatIsNotAMask000QrCodeAlone) {
  struct Case {
    const char* what;
    SymbolMatrix matrix;
  } cases[] = {
      {"mask 101", ZintQr("hello", 1, 2, 5)},
      {"not square", SymbolMatrix{21, 25, std::vector<uint8_t>(std::size_t{21} * 25, 0)}},
      {"no QR size", SymbolMatrix{22, 22, std::vector<uint8_t>(std::size_t{22} * 22, 0)}},
      {"format information unreadable",
       SymbolMatrix{21, 21, std::vector<uint8_t>(std::size_t{21} * 21, 1)}},
  };
  for (auto& c : cases) {
    const SymbolMatrix before = c.matrix;
    EXPECT_FALSE(ChooseQrMask(c.matrix)) << c.what;
    EXPECT_FALSE(ApplyQrMask(c.matrix, 3)) << c.what;
    EXPECT_EQ(c.matrix.modules, before.modules) << c.what;
  }
}

}  // namespace
}  // namespace vprinter
