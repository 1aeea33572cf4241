// SPDX-License-Identifier: Apache-2.0
#include "raster_to_escpos.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/print/escpos_raster.h"
#include "raster_input.h"

namespace rastertotill {
namespace {

using tillfilter::CutWhen;
using tillfilter::DrawerKick;
using tillfilter::FilterSettings;
using tillkit::print::EscPosRasterEncoder;
using tillkit::print::EscPosRasterOptions;
using tillkit::print::PaperCut;

// Output is handed on in pieces of about this size.
constexpr std::size_t kFlushBytes = std::size_t{64} * 1024;
// Lines longer than this (over half a million dots) and pages longer than this are no receipt.
constexpr unsigned kMaxLineBytes = 64 * 1024;
constexpr unsigned kMaxRows = 100000;

enum class RowKind { BlackOneBit, WhiteOneBit, BlackEightBit, WhiteEightBit };

// The header's enum fields as the numbers the stream carried: a value outside the enum must not be
// read through the enum type.
template <typename Enum>
unsigned Raw(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(unsigned));
  unsigned value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// How a page's rows are read, or nothing for a kind of raster the filter does not print.
std::optional<RowKind> RowKindOf(const cups_page_header2_t& h) {
  if (h.cupsBitsPerPixel != h.cupsBitsPerColor) return std::nullopt;  // one colour only
  const unsigned space = Raw(h.cupsColorSpace);
  const bool black = space == CUPS_CSPACE_K;
  const bool white = space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
  if (h.cupsBitsPerColor == 1 && black) return RowKind::BlackOneBit;
  if (h.cupsBitsPerColor == 1 && white) return RowKind::WhiteOneBit;
  if (h.cupsBitsPerColor == 8 && black) return RowKind::BlackEightBit;
  if (h.cupsBitsPerColor == 8 && white) return RowKind::WhiteEightBit;
  return std::nullopt;
}

// Bytes a line needs for the page's width.
std::uint64_t NeededLineBytes(RowKind kind, unsigned width) {
  return kind == RowKind::BlackOneBit || kind == RowKind::WhiteOneBit
             ? (std::uint64_t{width} + 7) / 8
             : width;
}

const char* ColorSpaceName(unsigned space) {
  switch (space) {
    case CUPS_CSPACE_W: return "W";
    case CUPS_CSPACE_K: return "K";
    case CUPS_CSPACE_SW: return "sW";
    case CUPS_CSPACE_RGB: return "RGB";
    case CUPS_CSPACE_SRGB: return "sRGB";
    case CUPS_CSPACE_CMYK: return "CMYK";
    default: return "another colour space";
  }
}

// Why a page cannot be printed, or nothing.
std::optional<std::string> Refusal(const cups_page_header2_t& h, int number) {
  const std::string page = "page " + std::to_string(number);
  const auto kind = RowKindOf(h);
  if (!kind) {
    return page + " is " + std::to_string(h.cupsBitsPerColor) + "-bit " +
           ColorSpaceName(Raw(h.cupsColorSpace)) +
           " raster; the printer takes 1- or 8-bit black or grey";
  }
  if (h.cupsBytesPerLine > kMaxLineBytes) {
    return page + " is " + std::to_string(h.cupsWidth) + " dots wide, far more than a receipt";
  }
  if (h.cupsWidth == 0 || NeededLineBytes(*kind, h.cupsWidth) > h.cupsBytesPerLine) {
    return page + " is damaged: " + std::to_string(h.cupsWidth) + " dots wide but " +
           std::to_string(h.cupsBytesPerLine) + " bytes a line";
  }
  if (h.cupsHeight > kMaxRows) {
    return page + " is " + std::to_string(h.cupsHeight) + " rows long, far more than a receipt";
  }
  return std::nullopt;
}

// Packs the first `width` dots of a line into one bit a dot, 1 for ink. One-bit black lines are used
// as they are.
const std::uint8_t* PackRow(RowKind kind, const std::uint8_t* line, int width,
                            std::vector<std::uint8_t>& packed) {
  switch (kind) {
    case RowKind::BlackOneBit: return line;
    case RowKind::WhiteOneBit:
      for (std::size_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<std::uint8_t>(~line[i]);
      return packed.data();
    case RowKind::BlackEightBit:
    case RowKind::WhiteEightBit: {
      // Eight dots a byte, without branches: the top bit of each grey value is its ink.
      const std::uint8_t flip = kind == RowKind::WhiteEightBit ? 0xFF : 0x00;
      const int whole = width / 8;
      for (int i = 0; i < whole; ++i) {
        const std::uint8_t* p = line + static_cast<std::size_t>(i) * 8;
        unsigned bits = 0;
        for (int b = 0; b < 8; ++b) bits = (bits << 1) | (p[b] >> 7);
        packed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits ^ flip);
      }
      if (width % 8) {
        unsigned bits = 0;
        for (int b = 0; b < 8; ++b)
          bits = (bits << 1) | (b < width % 8 ? line[whole * 8 + b] >> 7 : 0);
        packed[static_cast<std::size_t>(whole)] =
            static_cast<std::uint8_t>((bits ^ flip) & (0xFF << (8 - width % 8)));
      }
      return packed.data();
    }
  }
  return line;
}

// True when none of the first `width` dots of a packed row is inked.
bool IsBlank(const std::uint8_t* row, int width) {
  const int whole = width / 8;
  int i = 0;
  for (; i + 8 <= whole; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, row + i, sizeof word);
    if (word) return false;
  }
  for (; i < whole; ++i)
    if (row[i]) return false;
  if (width % 8) return (row[whole] & static_cast<std::uint8_t>(0xFF << (8 - width % 8))) == 0;
  return true;
}

// One page's rows to the encoder, with the blank paper above and below its content left out but for
// the margins kept.
class PageTrimmer {
 public:
  PageTrimmer(EscPosRasterEncoder& encoder, const FilterSettings& s, int width)
      : encoder_(encoder),
        settings_(s),
        width_(width),
        blank_(static_cast<std::size_t>(encoder.row_bytes()), 0) {}

  void AddRow(const std::uint8_t* row) {
    if (!settings_.trim_blank) {
      encoder_.AddRow(row);
      return;
    }
    if (IsBlank(row, width_)) {
      ++pending_blank_;
      return;
    }
    // Blank rows inside the content are kept as they are; above it only the top margin.
    Blank(inked_ ? pending_blank_ : std::min<long>(pending_blank_, settings_.top_margin));
    pending_blank_ = 0;
    inked_ = true;
    encoder_.AddRow(row);
  }

  // The blank kept below the content; true when the page had any ink (or is not trimmed).
  bool End() {
    if (!settings_.trim_blank) return true;
    if (inked_) Blank(std::min<long>(pending_blank_, settings_.bottom_margin));
    return inked_;
  }

 private:
  void Blank(long rows) {
    for (long i = 0; i < rows; ++i) encoder_.AddRow(blank_.data());
  }

  EscPosRasterEncoder& encoder_;
  const FilterSettings& settings_;
  int width_;
  std::vector<std::uint8_t> blank_;
  long pending_blank_ = 0;
  bool inked_ = false;
};

}  // namespace

ConvertResult ConvertRaster(cups_raster_t* raster, const FilterSettings& settings,
                            const std::function<bool(std::string&)>& flush,
                            const std::atomic<bool>* cancelled,
                            const std::function<void(int)>& on_page) {
  ConvertResult result;
  std::string out;
  bool output_ok = true;
  auto hand_on = [&](bool all) {
    if (output_ok && (all || out.size() >= kFlushBytes) && !out.empty()) {
      output_ok = flush(out);
      if (!output_ok) result.error = "the output could not be written";
    }
  };
  auto is_cancelled = [&] { return cancelled && cancelled->load(std::memory_order_relaxed); };

  cups_page_header2_t header;
  if (!cupsRasterReadHeader2(raster, &header)) return result;  // no pages: nothing to print
  const CutWhen cut = tillfilter::DecideCut(settings, Raw(header.CutMedia));
  const EscPosRasterOptions defaults;
  const std::string kick = tillfilter::DrawerKickBytes(settings.drawer);
  bool kicked = false;
  bool printed_any = false;
  std::vector<std::uint8_t> line, packed;

  for (bool more = true; more && output_ok;) {
    const int number = result.pages + 1;
    if (const auto refusal = Refusal(header, number)) {
      result.error = *refusal;
      break;
    }
    if (!kicked && tillfilter::KicksBefore(settings.drawer)) {
      out += kick;
      kicked = true;
    }
    const RowKind kind = *RowKindOf(header);
    const std::size_t line_bytes = header.cupsBytesPerLine;
    int width = static_cast<int>(header.cupsWidth);
    if (settings.dots_per_line > 0) width = std::min(width, settings.dots_per_line);

    EscPosRasterOptions options;
    options.cut = cut == CutWhen::Page ? defaults.cut : PaperCut::None;
    options.feed_before_cut = cut == CutWhen::Page ? defaults.feed_before_cut : 0;
    options.keep_blank_tail = true;  // the trimmer decides what of the tail is kept
    EscPosRasterEncoder encoder(width, out, options);
    PageTrimmer trimmer(encoder, settings, width);
    packed.resize(static_cast<std::size_t>(encoder.row_bytes()));

    // Row by row: a stream that ends inside a page still prints every row that arrived.
    line.resize(line_bytes);
    for (unsigned y = 0; y < header.cupsHeight && output_ok; ++y) {
      if (is_cancelled()) break;
      if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) !=
          header.cupsBytesPerLine) {
        // A cancel stops the input too (the read gives up, the stages before this one are stopped):
        // the rows that came are printed and the page is ended below, which is no fault.
        if (is_cancelled()) break;
        result.error = "page " + std::to_string(number) + " ends after " + std::to_string(y) +
                       " of " + std::to_string(header.cupsHeight) + " rows";
        break;
      }
      trimmer.AddRow(PackRow(kind, line.data(), width, packed));
      hand_on(false);
    }
    // The page ends as it should even when it was cut short, so the paper leaves the printer; a page
    // without ink leaves nothing when blank paper is trimmed.
    if (trimmer.End()) {
      encoder.EndPage();
      printed_any = true;
    }
    result.pages = number;
    hand_on(false);
    if (on_page && output_ok) on_page(number);
    more = result.error.empty() && !is_cancelled() && cupsRasterReadHeader2(raster, &header);
  }
  if (cut != CutWhen::Page && output_ok && printed_any) {
    // The strip of pages ends with the feed to the cutter, and the cut when the job asks for one.
    EscPosRasterOptions end;
    end.cut = cut == CutWhen::Job ? defaults.cut : PaperCut::None;
    EscPosRasterEncoder(1, out, end).EndPage();
  }
  if (output_ok && settings.drawer != DrawerKick::None && !kicked && result.pages > 0) out += kick;
  hand_on(true);
  return result;
}

ConvertResult ConvertRasterBytes(std::string_view raster, const FilterSettings& settings,
                                 std::string& out) {
  RasterInput input(raster);
  if (!input.raster()) return {};
  return ConvertRaster(input.raster(), settings, [&](std::string& bytes) {
    out += bytes;
    bytes.clear();
    return true;
  });
}

}  // namespace rastertotill
