// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <system_error>
#include <vector>

#include "platform/durable_file.h"

namespace vprinter {

// Reads a PNG into ink dots and writes dots back as one-bit PNGs. PngFileWriter wraps libpng's
// write side and serves both writers: the free WritePng feeds it from a bitmap, PageSpool from
// packed rows collected in a temporary file. The spool lets the height, which a PNG states in its
// header, be known before the first row is written. Ink is 1 in a bitmap but 0 in packed rows;
// PackRow does the inversion.
std::optional<Bitmap> ReadPng(const std::string& path, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = image.message;
    return std::nullopt;
  }
  image.format = PNG_FORMAT_GRAY;
  // Checked on the header's sizes, before the pixel buffer is allocated. Leaving between begin and
  // finish means freeing the image here.
  if (image.width > 65535 || image.height > 65535) {
    png_image_free(&image);
    error = "picture larger than 65535 dots";
    return std::nullopt;
  }
  std::vector<png_byte> grey(PNG_IMAGE_SIZE(image));
  // The output format has no alpha, so libpng blends transparent pixels onto this colour.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, grey.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  Bitmap out(int(image.width), int(image.height));
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (grey[size_t(y) * image.width + x] < 128) out.set(x, y);
  return out;
}

namespace {

// Streams rows into a PNG file that appears whole at Commit, or not at all.
class PngFileWriter {
 public:
  // ok_ turns true only once the header is written. After a failure WriteRow does nothing and
  // Commit returns false, so a caller can write all its rows and check Commit alone.
  PngFileWriter(const std::string& path, int width, long height, std::string& error)
      : file_(path), error_(error) {
    if (!file_.Open(error_)) return;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_) {
      Fail("libpng failed to start");
      return;
    }
    // libpng reports errors by longjmp to the latest setjmp. Each method that writes sets its own,
    // because jumping into a method that has returned is undefined.
    if (setjmp(png_jmpbuf(png_))) {
      Fail("PNG header not written");
      return;
    }
    png_init_io(png_, file_.file());
    // libpng's default limit is 1,000,000 in each direction.
    png_set_user_limits(png_, 0x7FFFFFFF,
                        0x7FFFFFFF);  // a receipt strip may be millions of rows long
    png_set_IHDR(png_, info_, png_uint_32(width), png_uint_32(height), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Receipts are mostly white: the fastest deflate level already packs them well.
    png_set_compression_level(png_, 1);
    png_set_filter(png_, 0, PNG_FILTER_NONE);
    png_write_info(png_, info_);
    ok_ = true;
  }
  ~PngFileWriter() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  bool Ok() const { return ok_; }
  // `row` is packed, most significant bit first, 1 = white as PNG greyscale has it.
  void WriteRow(const unsigned char* row) {
    if (!ok_) return;
    if (setjmp(png_jmpbuf(png_))) {
      Fail("PNG row not written");
      return;
    }
    png_write_row(png_, const_cast<png_bytep>(row));
  }
  bool Commit() {
    if (!ok_) return false;
    if (setjmp(png_jmpbuf(png_))) {
      Fail("PNG not finished");
      return false;
    }
    // Writes the closing chunk, so it must come before the file is committed.
    png_write_end(png_, info_);
    std::string why;
    if (!file_.Commit(why)) {
      Fail(why);
      return false;
    }
    return true;
  }

 private:
  void Fail(std::string why) {
    // Once ok_ is false, a later message does not replace the text already there.
    if (ok_ || error_.empty()) error_ = std::move(why);
    ok_ = false;
  }
  tillkit::DurableFileWriter file_;
  std::string& error_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  bool ok_ = false;
};

void PackRow(const uint8_t* dots, int width, unsigned char* packed) {
  const size_t bytes = size_t(width + 7) / 8;
  // Starts all white and clears a bit per inked dot, so padding bits stay white. With width 10,
  // two bytes are used, and ink at x = 9 clears 0x40 in the second, leaving 0xBF.
  std::memset(packed, 0xFF, bytes);
  for (int x = 0; x < width; ++x)
    if (dots[x]) packed[x >> 3] &= static_cast<unsigned char>(~(0x80 >> (x & 7)));
}

}  // namespace

bool WritePng(const Bitmap& image, const std::string& path, std::string& error) {
  // A PNG cannot have zero rows, so an empty image becomes one white row from the buffer's initial
  // 0xFF.
  const int height = std::max(1, image.height());
  PngFileWriter writer(path, image.width(), height, error);
  std::vector<unsigned char> packed(size_t(image.width() + 7) / 8, 0xFF);
  for (int y = 0; y < height; ++y) {
    if (y < image.height()) PackRow(image.Row(y), image.width(), packed.data());
    writer.WriteRow(packed.data());
  }
  return writer.Commit();
}

PageSpool::PageSpool(int width)
    : width_(width), row_bytes_(size_t(width + 7) / 8), file_(std::tmpfile()) {
  failed_ = file_ == nullptr;
}

PageSpool::~PageSpool() {
  if (file_) std::fclose(file_);
}

void PageSpool::PutPacked(const unsigned char* row) {
  // One short write marks the whole spool as failed, and WritePng then refuses it until Reset
  // opens a new file.
  if (!file_ || std::fwrite(row, 1, row_bytes_, file_) != row_bytes_) failed_ = true;
  ++rows_;
}

void PageSpool::PutRows(const Bitmap& band) {
  std::vector<unsigned char> packed(row_bytes_);
  for (int y = 0; y < band.height(); ++y) {
    PackRow(band.Row(y), std::min(width_, band.width()), packed.data());
    PutPacked(packed.data());
  }
}

void PageSpool::PutBlank(int rows) {
  const std::vector<unsigned char> white(row_bytes_, 0xFF);
  for (int i = 0; i < rows; ++i) PutPacked(white.data());
}

void PageSpool::Reset() {
  if (file_) std::fclose(file_);
  file_ = std::tmpfile();
  failed_ = file_ == nullptr;
  rows_ = 0;
}

bool PageSpool::WritePng(const std::string& path, std::string& error) {
  if (failed_) {
    error = "the temporary page spool could not be written: " +
            std::string(std::generic_category().message(errno));
    return false;
  }
  const long height = std::max(1L, rows_);
  if (height > 0x7FFFFFFFL) {
    error = "page too long for a PNG";
    return false;
  }
  PngFileWriter writer(path, width_, height, error);
  std::vector<unsigned char> row(row_bytes_, 0xFF);
  // Going from writing to reading on one stream needs a reposition; this also returns to the first
  // row.
  std::rewind(file_);
  for (long y = 0; y < height; ++y) {
    if (y < rows_ && std::fread(row.data(), 1, row_bytes_, file_) != row_bytes_) {
      error = "the temporary page spool could not be read back";
      return false;
    }
    writer.WriteRow(row.data());
  }
  const bool ok = writer.Commit();
  if (ok) Reset();
  return ok;
}

}  // namespace vprinter
