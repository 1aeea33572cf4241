// SPDX-License-Identifier: Apache-2.0
// The rastertotill filter's work on one long receipt page: an 80 mm × 300 mm page at 203 dpi (640 ×
// 2398 dots, printed 576 dots wide) read from CUPS raster and turned into ESC/POS, in pages per second.
// The raster is made once in memory; each iteration reads it again and keeps no output.
#include <benchmark/benchmark.h>

#include <cmath>

#include "raster_test_pages.h"
#include "raster_to_escpos.h"

namespace {

using rastertotill::testing::RasterPage;

constexpr int kDpi = 203;
int Dots(double mm) { return static_cast<int>(std::lround(mm * kDpi / 25.4)); }

tillfilter::FilterSettings EightyMillimetrePrinter() {
  tillfilter::FilterSettings settings;
  tillfilter::ReadDescription(
      "*TillDotsPerLine: \"576\"\n*TillCutter: True\n*DefaultCutMedia: Page\n", settings);
  return settings;
}

void ConvertPage(benchmark::State& state, const RasterPage& page, const char* label) {
  const std::string raster = rastertotill::testing::WriteRaster({page});
  const tillfilter::FilterSettings settings = EightyMillimetrePrinter();
  std::size_t written = 0;
  for (auto _ : state) {
    rastertotill::testing::MemoryRaster input(raster);
    const auto result = rastertotill::ConvertRaster(input.get(), settings, [&](std::string& bytes) {
      written += bytes.size();
      bytes.clear();
      return true;
    });
    benchmark::DoNotOptimize(result.pages);
  }
  state.SetItemsProcessed(state.iterations());  // pages
  state.counters["escpos_bytes_per_page"] =
      static_cast<double>(written) / static_cast<double>(state.iterations());
  state.SetLabel(label);
}

// A receipt: logo, text lines with the space between them, rules, and a blank quarter at the end.
void BM_Rastertotill_Receipt80x300(benchmark::State& state) {
  ConvertPage(state, rastertotill::testing::ReceiptPage(Dots(80), Dots(300)),
              "80 mm x 300 mm receipt");
}
BENCHMARK(BM_Rastertotill_Receipt80x300)->Unit(benchmark::kMillisecond);

// The worst case: every row inked, nothing to feed or drop.
void BM_Rastertotill_Dense80x300(benchmark::State& state) {
  RasterPage page{.width = Dots(80), .height = Dots(300), .ink = [](int x, int y) {
                    return (x * 3 + y) % 7 < 3;
                  }};
  ConvertPage(state, page, "80 mm x 300 mm, every row inked");
}
BENCHMARK(BM_Rastertotill_Dense80x300)->Unit(benchmark::kMillisecond);

// The page of the published figure of another filter: 58 mm × 297 mm.
void BM_Rastertotill_Receipt58x297(benchmark::State& state) {
  ConvertPage(state, rastertotill::testing::ReceiptPage(Dots(58), Dots(297)),
              "58 mm x 297 mm receipt");
}
BENCHMARK(BM_Rastertotill_Receipt58x297)->Unit(benchmark::kMillisecond);

}  // namespace
