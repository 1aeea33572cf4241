// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/qr_masking.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace vprinter {

namespace {

// QR Code symbols are 4 * version + 17 modules square, version 1 (21) to version 40 (177).
constexpr int kSmallestQrModules = 21, kLargestQrModules = 177, kQrModulesPerVersion = 4,
              kQrModulesBase = 17;

// Row and column centres of the alignment patterns by version (ISO/IEC 18004 Annex E).
std::vector<int> AlignmentCentres(int version) {
  if (version < 2) return {};
  const int size = 17 + 4 * version;
  const int count = version / 7 + 2;
  const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> centres(static_cast<size_t>(count), 0);
  centres[0] = 6;
  for (int i = count - 1, position = size - 7; i >= 1; --i, position -= step)
    centres[size_t(i)] = position;
  return centres;
}

// Which modules of a symbol of `size` are not data: finders with separators, timing, alignment
// patterns, format and version information, the dark module.
std::vector<uint8_t> FunctionModules(int size) {
  const int version = (size - 17) / 4;
  std::vector<uint8_t> function(size_t(size) * size, 0);
  auto mark = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) function[size_t(y) * size + x] = 1;
  };
  mark(0, 0, 9, 9);         // finder, separator and format information, top left
  mark(size - 8, 0, 8, 9);  // top right, with the format information's row
  mark(0, size - 8, 9, 8);  // bottom left, with its column and the dark module
  mark(0, 6, size, 1);      // timing
  mark(6, 0, 1, size);
  const std::vector<int> centres = AlignmentCentres(version);
  for (size_t i = 0; i < centres.size(); ++i)
    for (size_t j = 0; j < centres.size(); ++j) {
      const bool under_finder = (i == 0 && j == 0) || (i == 0 && j + 1 == centres.size()) ||
                                (i + 1 == centres.size() && j == 0);
      if (!under_finder) mark(centres[i] - 2, centres[j] - 2, 5, 5);
    }
  if (version >= 7) {
    mark(size - 11, 0, 3, 6);
    mark(0, size - 11, 6, 3);
  }
  return function;
}

// Bit k set where data mask k inverts the module at (row i, column j).
uint8_t MaskBits(int i, int j) {
  const int sum = i + j, product = i * j;
  return uint8_t(
      int(sum % 2 == 0) | int(i % 2 == 0) << 1 | int(j % 3 == 0) << 2 | int(sum % 3 == 0) << 3 |
      int((i / 2 + j / 3) % 2 == 0) << 4 | int(product % 2 + product % 3 == 0) << 5 |
      int((product % 2 + product % 3) % 2 == 0) << 6 | int((sum % 2 + product % 3) % 2 == 0) << 7);
}

// The 15 format bits of an error correction level (its two bits) and a mask: BCH(15,5), then the
// fixed pattern 101010000010010.
int FormatBits(int level_bits, int mask) {
  const int data = level_bits << 3 | mask;
  int remainder = data;
  for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  return (data << 10 | (remainder & 0x3FF)) ^ 0x5412;
}

// Where format bit i (0 = least significant) lies, as (column, row): the copy beside the top-left
// finder, and the copy split between the other two.
std::array<int, 2> FormatPlaceFirst(int i) {
  if (i < 6) return {8, i};
  if (i == 6) return {8, 7};
  if (i == 7) return {8, 8};
  if (i == 8) return {7, 8};
  return {14 - i, 8};
}
std::array<int, 2> FormatPlaceSecond(int i, int size) {
  if (i < 8) return {size - 1 - i, 8};
  return {8, size - 15 + i};
}

struct Format {
  int level_bits = 0, mask = 0;
};

// The first copy of the format information, when it is a valid code word.
bool ReadFormat(const SymbolMatrix& qr, Format& format) {
  int bits = 0;
  for (int i = 0; i < 15; ++i) {
    const auto [x, y] = FormatPlaceFirst(i);
    bits |= int(qr.Dark(x, y)) << i;
  }
  const int data = (bits ^ 0x5412) >> 10;
  format = {data >> 3, data & 7};
  return FormatBits(format.level_bits, format.mask) == bits;
}

void WriteFormat(SymbolMatrix& qr, const Format& format) {
  const int bits = FormatBits(format.level_bits, format.mask);
  for (int i = 0; i < 15; ++i) {
    const uint8_t bit = (bits >> i) & 1;
    const auto [x1, y1] = FormatPlaceFirst(i);
    const auto [x2, y2] = FormatPlaceSecond(i, qr.columns);
    qr.modules[size_t(y1) * qr.columns + x1] = bit;
    qr.modules[size_t(y2) * qr.columns + x2] = bit;
  }
}

bool IsQrWithMask000(const SymbolMatrix& qr, Format& format) {
  const int size = qr.columns;
  return size == qr.rows && size >= kSmallestQrModules && size <= kLargestQrModules &&
         (size - kQrModulesBase) % kQrModulesPerVersion == 0 && ReadFormat(qr, format) &&
         format.mask == 0;
}

// Per module, the masks that invert it: bit k for mask k, none on function modules.
std::vector<uint8_t> DataMaskBits(int size) {
  std::vector<uint8_t> bits = FunctionModules(size);
  for (int row = 0; row < size; ++row)
    for (int column = 0; column < size; ++column) {
      uint8_t& at = bits[size_t(row) * size + column];
      at = at ? 0 : MaskBits(row, column);
    }
  return bits;
}

// The symbol with `mask` in place of mask 000.
void DrawWithMask(const SymbolMatrix& mask_000, const std::vector<uint8_t>& mask_bits,
                  const Format& format, int mask, SymbolMatrix& out) {
  out.columns = out.rows = mask_000.columns;
  out.modules.resize(mask_000.modules.size());
  for (size_t i = 0; i < out.modules.size(); ++i)
    out.modules[i] =
        uint8_t(mask_000.modules[i] ^ (mask_bits[i] & 1) ^ ((mask_bits[i] >> mask) & 1));
  WriteFormat(out, {format.level_bits, mask});
}

// One row or column of at most 177 modules as bits, module k at bit k + 4: four light modules of
// the quiet zone on either side. The penalty rules look at runs and patterns along lines, which bit
// operations test 64 modules at a time.
struct Line {
  static constexpr int kOffset = 4;
  // Set bits, in a few arithmetic steps: the portable build has no population-count instruction and
  // the library call costs more than the rules.
  static int Ones(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555;
    v = (v & 0x3333333333333333) + ((v >> 2) & 0x3333333333333333);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return int((v * 0x0101010101010101) >> 56);
  }

  uint64_t w[3] = {};

  void Add(int module, uint64_t dark) {
    w[(module + kOffset) >> 6] |= dark << ((module + kOffset) & 63);
  }
  // Bit k of the result is bit k + n of this line (0 < n < 64).
  Line operator>>(int n) const {
    Line r;
    for (int i = 0; i < 3; ++i) r.w[i] = w[i] >> n | (i + 1 < 3 ? w[i + 1] << (64 - n) : 0);
    return r;
  }
  // Bit k of the result is bit k - n of this line (0 < n < 64).
  Line operator<<(int n) const {
    Line r;
    for (int i = 0; i < 3; ++i) r.w[i] = w[i] << n | (i > 0 ? w[i - 1] >> (64 - n) : 0);
    return r;
  }
  Line operator&(const Line& o) const { return {{w[0] & o.w[0], w[1] & o.w[1], w[2] & o.w[2]}}; }
  Line operator|(const Line& o) const { return {{w[0] | o.w[0], w[1] | o.w[1], w[2] | o.w[2]}}; }
  Line operator^(const Line& o) const { return {{w[0] ^ o.w[0], w[1] ^ o.w[1], w[2] ^ o.w[2]}}; }
  Line operator~() const { return {{~w[0], ~w[1], ~w[2]}}; }
  int Count() const { return Ones(w[0]) + Ones(w[1]) + Ones(w[2]); }

  // The bits first..last-1 (bit numbers, not module numbers).
  static Line Span(int first, int last) {
    Line r;
    for (int k = first; k < last; ++k) r.w[k >> 6] |= uint64_t(1) << (k & 63);
    return r;
  }
};

// N1 (3 for a run of five modules of one colour, 1 more for each further module) and N3 (40 for
// each 1:1:3:1:1 dark pattern with four light modules on at least one side) along one line.
// `pairs` marks the bits whose module and the next are both in the symbol.
int LinePenalty(const Line& x, const Line& pairs) {
  const Line same = ~(x ^ (x >> 1)) & pairs;  // module k is the colour of k + 1
  const Line five =
      same & (same >> 1) & (same >> 2) & (same >> 3);  // modules k..k+4 are one colour
  const int runs = (five & ~(five << 1)).Count();      // where each run of five or more starts
  const Line core = x & ~(x >> 1) & (x >> 2) & (x >> 3) & (x >> 4) & ~(x >> 5) & (x >> 6);
  const Line light4 = ~(x | (x >> 1) | (x >> 2) | (x >> 3));  // modules k..k+3 are light
  const Line finder_like = core & ((light4 << 4) | (light4 >> 7));
  // A run of n ≥ 5 modules holds n - 4 runs of five; its n - 2 points are those and 2 more.
  return five.Count() + 2 * runs + 40 * finder_like.Count();
}

// A symbol as lines: its rows and its columns.
struct Lines {
  int size = 0;
  std::array<Line, kLargestQrModules> rows{}, columns{};
  void Add(int row, int column, uint64_t dark) {
    rows[size_t(row)].Add(column, dark);
    columns[size_t(column)].Add(row, dark);
  }
  void Put(int row, int column, bool dark) {
    const auto place = [](Line& line, int module, bool on) {
      const int bit = module + Line::kOffset;
      const uint64_t one = uint64_t(1) << (bit & 63);
      line.w[bit >> 6] = on ? line.w[bit >> 6] | one : line.w[bit >> 6] & ~one;
    };
    place(rows[size_t(row)], column, dark);
    place(columns[size_t(column)], row, dark);
  }
};

Lines LinesOf(const SymbolMatrix& qr) {
  Lines lines;
  lines.size = qr.columns;
  for (int row = 0; row < lines.size; ++row)
    for (int column = 0; column < lines.size; ++column)
      lines.Add(row, column,
                qr.modules[size_t(row) * lines.size + column] & 1);  // no branch on the colour
  return lines;
}

int PenaltyOf(const Lines& lines) {
  const int size = lines.size;
  const Line pairs = Line::Span(Line::kOffset, Line::kOffset + size - 1);
  int score = 0, dark = 0;
  for (int k = 0; k < size; ++k) {
    const Line& row = lines.rows[size_t(k)];
    score += LinePenalty(row, pairs) + LinePenalty(lines.columns[size_t(k)], pairs);
    dark += row.Count();
    if (k + 1 < size) {  // N2: 3 for each 2×2 block of one colour
      const Line& below = lines.rows[size_t(k) + 1];
      const Line all_dark = row & (row >> 1) & below & (below >> 1);
      const Line all_light = ~row & ~(row >> 1) & ~below & ~(below >> 1);
      score += 3 * ((all_dark | all_light) & pairs).Count();
    }
  }
  // N4: 10 for each full 5 % step away from half dark.
  const long total = long(size) * size;
  score += 10 * int(std::labs(long(dark) * 20 - total * 10) / total);
  return score;
}

// Where each mask inverts modules along a row (by the row's number modulo 12, over all 177 columns)
// and along a column (by its number modulo 12): every mask repeats every 12 rows and 12 columns.
struct MaskLines {
  std::array<std::array<Line, 12>, 8> row, column;
  MaskLines() {
    for (int mask = 0; mask < 8; ++mask)
      for (int r = 0; r < 12; ++r)
        for (int k = 0; k < kLargestQrModules; ++k) {
          row[size_t(mask)][size_t(r)].Add(k, (MaskBits(r, k) >> mask) & 1);
          column[size_t(mask)][size_t(r)].Add(k, (MaskBits(k, r) >> mask) & 1);
        }
  }
};

}  // namespace

int QrMaskPenalty(const SymbolMatrix& qr) {
  if (qr.columns <= 0 || qr.columns > kLargestQrModules || qr.rows != qr.columns) return 0;
  return PenaltyOf(LinesOf(qr));
}

bool ApplyQrMask(SymbolMatrix& qr, int mask) {
  Format format;
  if (mask < 0 || mask > 7 || !IsQrWithMask000(qr, format)) return false;
  const SymbolMatrix mask_000 = qr;
  DrawWithMask(mask_000, DataMaskBits(qr.columns), format, mask, qr);
  return true;
}

bool ChooseQrMask(SymbolMatrix& qr) {
  Format format;
  if (!IsQrWithMask000(qr, format)) return false;
  static const MaskLines kMasks;
  const int size = qr.columns;
  // The symbol without its mask, and where its data modules are, as lines; each mask is then a few
  // word operations a line, and its format information 30 modules.
  const std::vector<uint8_t> mask_bits = DataMaskBits(size);
  Lines unmasked, data;
  unmasked.size = data.size = size;
  for (int row = 0; row < size; ++row)
    for (int column = 0; column < size; ++column) {
      const size_t at = size_t(row) * size + column;
      unmasked.Add(row, column, (qr.modules[at] ^ mask_bits[at]) & 1);
      data.Add(row, column,
               mask_bits[at] != 0);  // where some mask inverts: never a function module
    }
  int best_mask = 0, best_score = 0;
  Lines candidate;
  candidate.size = size;
  for (int mask = 0; mask < 8; ++mask) {
    for (int k = 0; k < size; ++k) {
      candidate.rows[size_t(k)] = unmasked.rows[size_t(k)] ^
                                  (kMasks.row[size_t(mask)][size_t(k % 12)] & data.rows[size_t(k)]);
      candidate.columns[size_t(k)] =
          unmasked.columns[size_t(k)] ^
          (kMasks.column[size_t(mask)][size_t(k % 12)] & data.columns[size_t(k)]);
    }
    const int bits = FormatBits(format.level_bits, mask);
    for (int i = 0; i < 15; ++i) {
      const auto [x1, y1] = FormatPlaceFirst(i);
      const auto [x2, y2] = FormatPlaceSecond(i, size);
      candidate.Put(y1, x1, (bits >> i) & 1);
      candidate.Put(y2, x2, (bits >> i) & 1);
    }
    const int score = PenaltyOf(candidate);
    if (mask == 0 || score < best_score) {
      best_mask = mask;
      best_score = score;
    }
  }
  const SymbolMatrix mask_000 = qr;
  DrawWithMask(mask_000, mask_bits, format, best_mask, qr);
  return true;
}

}  // namespace vprinter
