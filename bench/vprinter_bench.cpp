// Rendering speed and memory of the virtual receipt printer. The workload is the sample receipt: text in
// several sizes, Chinese text, a 576-dot-wide logo raster, nine barcodes, a QR code and a PDF417
// symbol (about 1,970 rows). BM_ReceiptWithQrCodes compares the receipt without its 2D symbols
// (arg 0) with the same receipt and two QR codes of payment links (arg 2).
//   receipts/s  items_per_second of each benchmark
//   peak_rss_MB the process's peak resident memory when the benchmark ends
#include "escpos_builder.h"
#include "render.h"
#include "sample_receipt.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("vprinter-bench-" + std::to_string(getpid()) + "-" + name)).string();
}

// Interpreting and rasterizing into pages in memory.
void BM_ReceiptToBitmap(benchmark::State& state) {
  const std::string receipt = vprinter::sample_receipt();
  for (auto _ : state) {
    auto job = vprinter::render_bytes(receipt);
    benchmark::DoNotOptimize(job.pages.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ReceiptToBitmap)->Unit(benchmark::kMillisecond);

// The receipt without 2D symbols, and with two QR codes (module 4, error correction M) before its cut.
void BM_ReceiptWithQrCodes(benchmark::State& state) {
  std::string receipt = vprinter::sample_receipt(576, false);
  if (state.range(0) > 0) {
    receipt.resize(receipt.size() - 3);  // the cut goes after the codes
    vprinter::EscPosBuilder codes;
    codes.align(1).line("Pay by phone:").qr_code("https://pay.tillkit.example/r/2024-0042?amount=45.14&cur=EUR", 4);
    codes.feed_dots(12).line("Your receipt online:").qr_code("https://tillkit.example/receipt/7Q2K-9D4M-XW31", 4);
    receipt += codes.feed_lines(3).cut(true).str();
  }
  for (auto _ : state) {
    auto job = vprinter::render_bytes(receipt);
    benchmark::DoNotOptimize(job.pages.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiptWithQrCodes)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole `vprinter render`: read the file, spool the rows, write the PNG (temporary name, fsync, rename).
void BM_ReceiptFileToPng(benchmark::State& state) {
  const std::string input = temp_path("receipt.bin"), output = temp_path("receipt.png");
  std::ofstream(input, std::ios::binary) << vprinter::sample_receipt();
  for (auto _ : state) {
    vprinter::RenderReport report;
    std::string error;
    if (!vprinter::render_file(input, output, vprinter::PrinterOptions{}, report, error)) state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["peak_rss_MB"] = peak_rss_mb();
  std::remove(input.c_str());
  std::remove(output.c_str());
}
BENCHMARK(BM_ReceiptFileToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stream of N receipts without cuts rendered to one PNG: memory stays flat however long the paper.
void BM_LongStreamFileToPng(benchmark::State& state) {
  std::string receipt = vprinter::sample_receipt();
  receipt.resize(receipt.size() - 3);  // drop the cut: one endless strip of paper
  const std::string input = temp_path("long.bin"), output = temp_path("long.png");
  {
    std::ofstream out(input, std::ios::binary);
    for (int i = 0; i < state.range(0); ++i) out << receipt;
  }
  for (auto _ : state) {
    vprinter::RenderReport report;
    std::string error;
    if (!vprinter::render_file(input, output, vprinter::PrinterOptions{}, report, error)) state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::error_code no_file;
  state.counters["png_MB"] = double(std::filesystem::file_size(output, no_file)) / 1048576.0;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  std::remove(input.c_str());
  std::remove(output.c_str());
}
BENCHMARK(BM_LongStreamFileToPng)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
