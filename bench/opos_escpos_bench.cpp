// SPDX-License-Identifier: Apache-2.0
// The ESC/POS side of printing a receipt: encoding the sample receipt's lines, a barcode, a turned
// page, and making a bitmap of the test dialog's lion (read, scaled to a third of the line, dithered).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "opos/escpos/bmp_picture.h"
#include "opos/escpos/receipt_composer.h"
#include "platform/testing/paths.h"

namespace {

using namespace opos::escpos;

int Metric(long units) { return static_cast<int>((units * 203 + 1270) / 2540); }

const char* const kLines[] = {
    "\x1b|cA\x1b|2CQ-Line Printer\n",
    "\x1b|500uF",
    "\x1b|cAEasy to load\n",
    "\x1b|rAThe Leader for Printer Solution\n",
    "\x1b|N\x1b|bC\x1b|uCTotal                                  $41.80\n",
    "program-controlled exchanger       $128.23\n",
    "\x1b|cA\x1b|2C**    \x1b|1C Customer Copy \x1b|2C    **\n",
    "\xd6\xd0\xce\xc4 GBK text \xb2\xe2\xca\xd4\n",
};

// Bytes per second of encoded receipt lines (each iteration: the lines, a barcode and a cut).
void BM_ReceiptLines(benchmark::State& state) {
  ReceiptComposer composer{PrinterLayout{}};
  std::string error;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const char* line : kLines) composer.PrintNormal(line, Metric, error);
    composer.PrintBarCode({opos::PTR_BCS_Code128, "{A0123456789", 80, 576, opos::PTR_BC_TEXT_BELOW},
                          kAlignCenter, error);
    composer.CutPaper(50, error);
    bytes += composer.TakeOutput().size();
  }
  state.SetBytesProcessed(static_cast<long long>(bytes));
}
BENCHMARK(BM_ReceiptLines);

// A statement of 16 lines printed turned by 90 degrees, as one page.
void BM_TurnedPage(benchmark::State& state) {
  ReceiptComposer composer{PrinterLayout{}};
  std::string error;
  const std::string line = "March/19/1999         30.00              ATM FAST CASH       2666.50\n";
  for (auto _ : state) {
    composer.RotatePrint(opos::PTR_RP_RIGHT90, error);
    for (int i = 0; i < 16; ++i) composer.PrintNormal(line, Metric, error);
    composer.RotatePrint(opos::PTR_RP_NORMAL, error);
    benchmark::DoNotOptimize(composer.TakeOutput());
  }
}
BENCHMARK(BM_TurnedPage);

// SetBitmap's work on the lion: decode, scale to 192 dots, dither, and its GS v 0 bands.
void BM_LionBitmap(benchmark::State& state) {
  std::ifstream in(tillkit::testing::DistDir() + "/Bmp/Lion.bmp", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    const BmpResult bmp = DecodeBmp(file);
    benchmark::DoNotOptimize(RasterBands(Dither(ScaleToWidth(bmp.image, 192))));
  }
}
BENCHMARK(BM_LionBitmap);

}  // namespace
