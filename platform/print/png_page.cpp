// SPDX-License-Identifier: Apache-2.0
#include "platform/print/png_page.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/durable_file.h"

namespace tillkit::print {
namespace {

// libpng reports errors by longjmp: this function holds nothing that must be destroyed (`row` has
// room for one packed row).
bool WriteRows(std::FILE* file, const PageImage& page, png_byte* row, std::string& error) {
  // If either create call fails, the function leaves here, before any jump target exists; the
  // destroy call also frees a write struct that was made without its info struct.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng does not start";
    return false;
  }
  // An error in any libpng call below lands here a second time with a nonzero result, so this one
  // branch frees both structs for all of them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "PNG not written";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width()),
               static_cast<png_uint_32>(page.height()), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PNG keeps the resolution in dots per metre: 203 dpi / 0.0254 gives 7992.1, stored as 7992.
  const auto per_metre = static_cast<png_uint_32>(std::lround(page.dpi() / 0.0254));
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < page.height(); ++y) {
    page.PackRow(y, row);
    // PackRow refills the whole row each time, so the inversion never builds up. The unused low
    // bits of the last byte turn to 1 as well.
    for (int i = 0; i < (page.width() + 7) / 8; ++i)
      row[i] = static_cast<png_byte>(~row[i]);  // 1 is white
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngPage(const PageImage& page, const std::string& path, std::string& error) {
  if (page.width() <= 0 || page.height() <= 0) {
    error = "empty page";
    return false;
  }
  DurableFileWriter writer(path);
  if (!writer.Open(error)) return false;
  // Rounded up to whole bytes, as PackRow writes them: 576 dots take 72 bytes, 577 take 73.
  std::vector<png_byte> row(static_cast<std::size_t>((page.width() + 7) / 8));
  return WriteRows(writer.file(), page, row.data(), error) && writer.Commit(error);
}

}  // namespace tillkit::print
