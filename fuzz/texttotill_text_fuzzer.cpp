// SPDX-License-Identifier: Apache-2.0
// The text filter: any bytes (UTF-8, GBK or neither) become ESC/POS text within the line width. The
// first byte picks the paper, font, columns, encoding, cuts and trimming.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/texttotill/text_to_escpos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tillfilter::FilterSettings settings;
  settings.dots_per_line = 576;
  if (size > 0) {
    const std::uint8_t b = data[0];
    settings.dots_per_line = b & 1 ? 384 : 576;
    settings.text_font = b & 2 ? tillfilter::TextFont::B : tillfilter::TextFont::A;
    settings.text_encoding = static_cast<tillfilter::TextEncoding>((b >> 2) % 3);
    settings.job_cut = b & 16 ? tillfilter::CutWhen::Page : tillfilter::CutWhen::Job;
    settings.trim_blank = b & 32;
    settings.text_columns = b & 64 ? 20 : 0;
    settings.drawer =
        b & 128 ? tillfilter::DrawerKick::Drawer2Before : tillfilter::DrawerKick::None;
    ++data, --size;
  }
  texttotill::ConvertText(std::string_view(reinterpret_cast<const char*>(data), size), settings);
  return 0;
}
