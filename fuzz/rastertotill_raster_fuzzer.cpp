// SPDX-License-Identifier: Apache-2.0
// The CUPS filter's raster reader: any raster stream (page headers and rows as libcups hands them
// over) becomes ESC/POS or is refused with an error; nothing is read outside a row. Each input goes
// through twice: on 80 mm paper trimmed and cut once, and on 58 mm untrimmed, cut per page, with a kick.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "raster_to_escpos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raster(reinterpret_cast<const char*>(data), size);
  tillfilter::FilterSettings receipt;
  receipt.dots_per_line = 576;
  std::string out;
  rastertotill::ConvertRasterBytes(raster, receipt, out);

  tillfilter::FilterSettings narrow;
  narrow.dots_per_line = 384;
  narrow.trim_blank = false;
  narrow.job_cut = tillfilter::CutWhen::Page;
  narrow.drawer = tillfilter::DrawerKick::Drawer1After;
  out.clear();
  rastertotill::ConvertRasterBytes(raster, narrow, out);
  return 0;
}
