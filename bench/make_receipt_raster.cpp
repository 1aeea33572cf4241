// Writes the raster job the filter benchmarks run on: PAGES receipt pages 576 dots wide (80 mm paper
// at 203 dpi), each 300 mm long with a logo, lines of text, rules and a blank tail, as compressed
// CUPS raster (what CUPS's renderers write):
//
//   make_receipt_raster PAGES > receipts.ras
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "raster_test_pages.h"

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
  if (pages < 1) {
    std::fprintf(stderr, "Usage: %s PAGES > FILE\n", argv[0]);
    return 2;
  }
  const auto page = rastertotill::testing::ReceiptPage(576, 2398);
  const std::string one = rastertotill::testing::WriteRaster({page});
  // A raster stream is its synchronisation word followed by pages: the page repeats.
  const std::string sync = one.substr(0, 4), body = one.substr(4);
  std::fwrite(sync.data(), 1, sync.size(), stdout);
  for (int i = 0; i < pages; ++i) std::fwrite(body.data(), 1, body.size(), stdout);
  return 0;
}
