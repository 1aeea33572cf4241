// SPDX-License-Identifier: Apache-2.0
// Rendering speed and memory of the virtual receipt printer. The workload is the sample receipt: text in
// several sizes, Chinese text, a 576-dot-wide logo raster, nine barcodes, a QR code and a PDF417
// symbol (about 1,970 rows). BM_ReceiptWithQrCodes compares the receipt without its 2D symbols
// (arg 0) with the same receipt and two QR codes of payment links (arg 2), and with the same two
// pictures sent as raster images (arg 1): the paper they take, without the encoding.
//   receipts/s  items_per_second of each benchmark
//   peak_rss_MB the process's peak resident memory when the benchmark ends
//
// Pages are megabytes that each render takes and gives back. glibc's default moves its mmap and trim
// thresholds as blocks come and go, so whether a render's page comes from memory already mapped or
// from fresh pages (a fault every 4 KiB, which costs more than the printing on a virtual machine)
// depends on the sizes rendered before it, and two receipts of different lengths can differ by a
// factor of three for that alone. The thresholds are fixed here (main), as a long-running renderer
// would fix them, so that the benchmarks compare rendering; TILLKIT_BENCH_DEFAULT_MALLOC=1 keeps
// glibc's default.
#include "opos/vprinter/escpos_builder.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/sample_receipt.h"
#include "opos/vprinter/symbol_encoder.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("vprinter-bench-" + std::to_string(getpid()) + "-" + name))
      .string();
}

// Interpreting and rasterizing into pages in memory.
void BM_ReceiptToBitmap(benchmark::State& state) {
  const std::string receipt = vprinter::SampleReceipt();
  for (auto _ : state) {
    auto job = vprinter::RenderBytes(receipt);
    benchmark::DoNotOptimize(job.pages.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ReceiptToBitmap)->Unit(benchmark::kMillisecond);

// The receipt without 2D symbols (0); with two QR codes (module 4, error correction M) before its
// cut (2); with the same two pictures as raster images (1).
void BM_ReceiptWithQrCodes(benchmark::State& state) {
  std::string receipt = vprinter::SampleReceipt(576, false);
  if (state.range(0) > 0) {
    const std::string pay = "https://pay.tillkit.example/r/2024-0042?amount=45.14&cur=EUR";
    const std::string online = "https://tillkit.example/receipt/7Q2K-9D4M-XW31";
    auto picture = [](const std::string& data) {
      vprinter::SymbolParameters qr;
      qr.qr_level = 1;
      vprinter::Bitmap modules =
          vprinter::DrawSymbol(*vprinter::EncodeSymbol(qr, data).matrix, 4, 4);
      return modules;
    };
    receipt.resize(receipt.size() - 3);  // the cut goes after the codes
    vprinter::EscPosBuilder codes;
    codes.Align(1).Line("Pay by phone:");
    if (state.range(0) == 2)
      codes.QrCode(pay, 4);
    else
      codes.Raster(picture(pay));
    codes.FeedDots(12).Line("Your receipt online:");
    if (state.range(0) == 2)
      codes.QrCode(online, 4);
    else
      codes.Raster(picture(online));
    receipt += codes.FeedLines(3).Cut(true).str();
  }
  for (auto _ : state) {
    auto job = vprinter::RenderBytes(receipt);
    benchmark::DoNotOptimize(job.pages.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiptWithQrCodes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole `vprinter render`: read the file, spool the rows, write the PNG (temporary name, fsync, rename).
void BM_ReceiptFileToPng(benchmark::State& state) {
  const std::string input = temp_path("receipt.bin"), output = temp_path("receipt.png");
  std::ofstream(input, std::ios::binary) << vprinter::SampleReceipt();
  for (auto _ : state) {
    vprinter::RenderReport report;
    std::string error;
    if (!vprinter::RenderFile(input, output, vprinter::PrinterOptions{}, report, error))
      state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["peak_rss_MB"] = peak_rss_mb();
  std::remove(input.c_str());
  std::remove(output.c_str());
}
BENCHMARK(BM_ReceiptFileToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stream of N receipts without cuts rendered to one PNG: memory stays flat however long the paper.
void BM_LongStreamFileToPng(benchmark::State& state) {
  std::string receipt = vprinter::SampleReceipt();
  receipt.resize(receipt.size() - 3);  // drop the cut: one endless strip of paper
  const std::string input = temp_path("long.bin"), output = temp_path("long.png");
  {
    std::ofstream out(input, std::ios::binary);
    for (int i = 0; i < state.range(0); ++i) out << receipt;
  }
  for (auto _ : state) {
    vprinter::RenderReport report;
    std::string error;
    if (!vprinter::RenderFile(input, output, vprinter::PrinterOptions{}, report, error))
      state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::error_code no_file;
  state.counters["png_MB"] = double(std::filesystem::file_size(output, no_file)) / 1048576.0;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  std::remove(input.c_str());
  std::remove(output.c_str());
}
BENCHMARK(BM_LongStreamFileToPng)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("TILLKIT_BENCH_DEFAULT_MALLOC")) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
