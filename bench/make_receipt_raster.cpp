// SPDX-License-Identifier: Apache-2.0
// Writes the raster job the filter benchmarks run on: PAGES receipt pages 576 dots wide (80 mm paper
// at 203 dpi), each 300 mm long with a logo, lines of text, rules and a blank tail, as compressed
// CUPS raster (what CUPS's renderers write), one bit a dot or, with 8, eight bits of grey (what the
// kit's queues have CUPS render):
//
//   make_receipt_raster PAGES [1|8] > receipts.ras
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "raster_test_pages.h"

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
  if (pages < 1) {
    std::fprintf(stderr, "Usage: %s PAGES [1|8] > FILE\n", argv[0]);
    return 2;
  }
  auto page = rastertotill::testing::ReceiptPage(576, 2398);
  page.bits = argc > 2 && std::atoi(argv[2]) == 8 ? 8 : 1;
  const std::string one = rastertotill::testing::WriteRaster({page});
  // A raster stream is its synchronisation word followed by pages: the page repeats.
  const std::string sync = one.substr(0, 4), body = one.substr(4);
  std::fwrite(sync.data(), 1, sync.size(), stdout);
  for (int i = 0; i < pages; ++i) std::fwrite(body.data(), 1, body.size(), stdout);
  return 0;
}
