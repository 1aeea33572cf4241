// The CUPS filter's raster reader: any raster stream (page headers and rows as libcups hands them
// over) becomes ESC/POS or is refused with an error; nothing is read outside a row.
#include <cstddef>
#include <cstdint>
#include <string>

#include "raster_test_pages.h"
#include "raster_to_escpos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rastertotill::testing::MemoryRaster raster(std::string(reinterpret_cast<const char*>(data), size));
  if (!raster.get()) return 0;
  rastertotill::FilterSettings settings;
  settings.dots_per_line = 576;
  std::size_t written = 0;
  rastertotill::ConvertRaster(raster.get(), settings, [&](std::string& bytes) {
    written += bytes.size();
    bytes.clear();
    return true;
  });
  return 0;
}
