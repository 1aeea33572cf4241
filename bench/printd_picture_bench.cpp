// SPDX-License-Identifier: Apache-2.0
// How long the print service takes to make a receipt sent as a picture or a PDF into printer bytes
// (printd/picture): a 576 x 1600 PNG and a one-page 80 x 200 mm PDF, each with text, a grey band and a
// QR code. qz.print() to the last byte has 20 ms (PNG) and 60 ms (PDF); the conversion is most of the
// service's own share of that.
#include <benchmark/benchmark.h>

#include <QBuffer>

#include "printd/picture/picture.h"
#include "printd/picture/test_pictures.h"

namespace {

using printd::PictureKind;
using printd::PictureOptions;

const std::string& Png() {
  static const std::string png = printd::test::FileOf(
      printd::test::ReceiptPicture(576, 1600, "https://till.example/r/000042"), "png");
  return png;
}

const std::string& Pdf() {
  static const std::string pdf = printd::test::ReceiptPdf(80, 200, "https://till.example/r/000042");
  return pdf;
}

void Convert(benchmark::State& state, const std::string& file, PictureKind kind, int paper_dots) {
  PictureOptions options;
  options.paper_dots = paper_dots;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out, error;
    if (!printd::PictureToEscPos(file, kind, options, out, error))
      state.SkipWithError(error.c_str());
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["escpos_bytes"] = static_cast<double>(bytes);
}

void BM_PngReceiptToEscPos(benchmark::State& state) {
  Convert(state, Png(), PictureKind::Image, 576);
}
void BM_PngReceiptToEscPos58mm(benchmark::State& state) {
  Convert(state, Png(), PictureKind::Image, 384);
}
void BM_PdfReceiptToEscPos(benchmark::State& state) {
  Convert(state, Pdf(), PictureKind::Pdf, 576);
}
void BM_PdfReceiptToEscPos58mm(benchmark::State& state) {
  Convert(state, Pdf(), PictureKind::Pdf, 384);
}

// The item as the page sends it: a data URL in the print call's JSON, read, its options taken, converted.
void ItemToEscPos(benchmark::State& state, const std::string& file, const char* type) {
  const QByteArray base64 =
      QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size())).toBase64();
  const nlohmann::ordered_json item = {
      {"type", "pixel"},
      {"format", type == std::string("application/pdf") ? "pdf" : "image"},
      {"flavor", "plain"},
      {"data", "data:" + std::string(type) + ";base64," + base64.toStdString()}};
  const nlohmann::ordered_json call = {
      {"units", "mm"}, {"size", {{"width", 80}}}, {"colorType", "grayscale"}};
  for (auto _ : state) {
    printd::PictureItem picture;
    PictureOptions options;
    std::string out, error;
    if (printd::ParsePictureItem(item, picture, error) != printd::PictureItemMatch::Picture ||
        !printd::PictureOptionsFromJson(call, nlohmann::ordered_json(), true, options, error) ||
        !printd::PictureToEscPos(picture.bytes, picture.kind, options, out, error)) {
      state.SkipWithError(error.c_str());
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PngItemToEscPos(benchmark::State& state) { ItemToEscPos(state, Png(), "image/png"); }
void BM_PdfItemToEscPos(benchmark::State& state) { ItemToEscPos(state, Pdf(), "application/pdf"); }

// The CUPS path: one-bit pages for the queue.
void BM_PdfReceiptToCupsPage(benchmark::State& state) {
  PictureOptions options;
  for (auto _ : state) {
    std::vector<tillkit::print::PageImage> pages;
    std::string error;
    if (!printd::PictureToPages(Pdf(), PictureKind::Pdf, options, pages, error))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(pages.data());
  }
}

BENCHMARK(BM_PngReceiptToEscPos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngReceiptToEscPos58mm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfReceiptToEscPos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfReceiptToEscPos58mm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngItemToEscPos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfItemToEscPos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfReceiptToCupsPage)->Unit(benchmark::kMillisecond);

}  // namespace
