// SPDX-License-Identifier: Apache-2.0
// The floor of any CUPS raster filter: the cost of only reading the raster. Reads each page of the
// file (or standard input) with one cupsRasterReadPixels call and discards it. Timed as a whole
// process beside rastertotill on the same file (docs/cups.md, "Speed"):
//
//   raster_read_floor FILE
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  const int fd = argc > 1 ? ::open(argv[1], O_RDONLY) : STDIN_FILENO;
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  std::vector<unsigned char> page;
  int pages = 0;
  while (raster && cupsRasterReadHeader2(raster, &header)) {
    page.resize(static_cast<std::size_t>(header.cupsBytesPerLine) * header.cupsHeight);
    if (cupsRasterReadPixels(raster, page.data(), static_cast<unsigned>(page.size())) !=
        page.size())
      break;
    ++pages;
  }
  if (raster) cupsRasterClose(raster);
  std::fprintf(stderr, "%d pages\n", pages);
  return 0;
}
