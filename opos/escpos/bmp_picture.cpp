// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/bmp_picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace opos::escpos {
namespace {

// Reads uncompressed BMP bytes into a grey image and reworks that image for a black-and-white
// printer. ReadBmpFile loads a whole file and hands it to DecodeBmp, which checks the header,
// palette and pixel data against the buffer size before reading them, since the little-endian
// readers do no bounds checks of their own. Its image can then go through ScaleToWidth and on to
// Dither; scaling first matters, because averaging dithered dots would bring back greys. The
// functions share no state, and each returns a new result.
std::uint32_t U16(std::string_view d, std::size_t at) {
  return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8;
}
std::uint32_t U32(std::string_view d, std::size_t at) { return U16(d, at) | U16(d, at + 2) << 16; }

BmpResult Bad(std::string why) {
  BmpResult r;
  r.outcome = BmpResult::Outcome::BadFormat;
  r.error = std::move(why);
  return r;
}

// The weights add up to 1000 and the 500 rounds to nearest, so pure white stays 255 and pure black
// 0.
std::uint8_t Luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

}  // namespace

BmpResult DecodeBmp(std::string_view d) {
  // 54 bytes are the 14-byte file header plus the smallest accepted info header of 40, so the
  // fixed-offset reads below stay inside the buffer.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return Bad("not a BMP file");
  const std::uint32_t data_offset = U32(d, 10);
  const std::uint32_t header_size = U32(d, 14);
  if (header_size < 40 || 14 + static_cast<std::size_t>(header_size) > d.size()) {
    return Bad("unsupported BMP header (an OS/2 or damaged file)");
  }
  const std::int32_t width = static_cast<std::int32_t>(U32(d, 18));
  const std::int32_t raw_height = static_cast<std::int32_t>(U32(d, 22));
  const std::uint32_t planes = U16(d, 26), bits = U16(d, 28), compression = U32(d, 30);
  std::uint32_t colours_used = U32(d, 46);
  if (planes != 1) return Bad("BMP with " + std::to_string(planes) + " planes");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return Bad("BMP with " + std::to_string(bits) + " bits per pixel (1, 4, 8, 24 or 32 are read)");
  }
  // BI_RGB; 32-bit pictures may declare BI_BITFIELDS with the usual BGRX layout.
  if (compression != 0 && !(compression == 3 && bits == 32)) return Bad("compressed BMP");
  const bool top_down = raw_height < 0;
  // Widened before negating, because the negative of the lowest 32-bit value does not fit in 32
  // bits.
  const std::int64_t height = top_down ? -static_cast<std::int64_t>(raw_height) : raw_height;
  // These limits also keep the stride, data size and pixel count computed below from overflowing.
  if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) {
    return Bad("BMP of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  // The palette of indexed pictures: BGRX quads after the header.
  std::vector<std::uint8_t> palette_grey;
  if (bits <= 8) {
    const std::uint32_t most = 1u << bits;
    // A count of zero means a full palette, for example 16 entries at 4 bits; a count above what
    // the depth can index is cut to the same size.
    if (colours_used == 0 || colours_used > most) colours_used = most;
    const std::size_t at = 14 + header_size;
    if (at + 4 * static_cast<std::size_t>(colours_used) > d.size())
      return Bad("BMP palette cut short");
    for (std::uint32_t i = 0; i < colours_used; ++i) {
      const std::size_t q = at + std::size_t{4} * i;
      // Palette entries are stored blue, green, red, hence the descending offsets.
      palette_grey.push_back(Luminance(static_cast<std::uint8_t>(d[q + 2]),
                                       static_cast<std::uint8_t>(d[q + 1]),
                                       static_cast<std::uint8_t>(d[q])));
    }
  }
  // Rows are padded to whole 4-byte groups: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // groups, so 12 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  // The offset is tested first so that the unsigned subtraction after it cannot wrap around.
  if (data_offset > d.size() ||
      stride * static_cast<std::size_t>(height) > d.size() - data_offset) {
    return Bad("BMP pixel data cut short");
  }
  BmpResult result;
  GrayImage& image = result.image;
  image.width = width;
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<std::size_t>(width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    // The output always runs from the top, so a bottom-up file is read from its last stored row
    // backwards.
    const int file_row = top_down ? y : image.height - 1 - y;
    const std::string_view row = d.substr(data_offset + stride * file_row, stride);
    for (int x = 0; x < width; ++x) {
      std::uint8_t grey;
      if (bits <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        const std::uint8_t byte = static_cast<std::uint8_t>(row[bit / 8]);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 gives bit 4 and a shift of
        // 0, which picks the low half of the first byte.
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        grey = index < palette_grey.size() ? palette_grey[index]
                                           : 255;  // an index past the palette is blank
      } else {
        const std::size_t p = static_cast<std::size_t>(x) * (bits / 8);
        grey = Luminance(static_cast<std::uint8_t>(row[p + 2]),
                         static_cast<std::uint8_t>(row[p + 1]), static_cast<std::uint8_t>(row[p]));
      }
      image.pixels[static_cast<std::size_t>(y) * width + x] = grey;
    }
  }
  return result;
}

BmpResult ReadBmpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Any failure to open counts as Missing, not just an absent file; content that cannot be decoded
  // gives BadFormat.
  if (!in) {
    BmpResult r;
    r.outcome = BmpResult::Outcome::Missing;
    r.error = path + ": " + std::generic_category().message(errno);
    return r;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BmpResult r = DecodeBmp(data);
  if (r.outcome != BmpResult::Outcome::Ok) r.error = path + ": " + r.error;
  return r;
}

// Rounds to the nearest row: 16 x 4 scaled to 48 gives (4 * 48 + 8) / 16 = 12. A width of zero or
// less means no scaling and returns the image's own height, matching ScaleToWidth.
long long ScaledHeight(const GrayImage& image, int width) {
  if (width <= 0 || image.width == 0 || width == image.width) return image.height;
  return std::max(1LL,
                  (static_cast<long long>(image.height) * width + image.width / 2) / image.width);
}

GrayImage ScaleToWidth(const GrayImage& image, int width) {
  if (width <= 0 || image.width == 0 || width == image.width) return image;
  GrayImage out;
  out.width = width;
  out.height = static_cast<int>(ScaledHeight(image, width));
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  // Area average: the target pixel covers [x0, x1) x [y0, y1) of the source, in source units scaled
  // by the target size so that all bounds are whole numbers.
  const long long sx = image.width, sy = image.height, tx = out.width, ty = out.height;
  for (int y = 0; y < out.height; ++y) {
    const long long y0 = y * sy, y1 = (y + 1) * sy;  // in units of 1/ty source rows
    for (int x = 0; x < out.width; ++x) {
      const long long x0 = x * sx, x1 = (x + 1) * sx;  // in units of 1/tx source columns
      long long sum = 0, area = 0;
      // The upper bound is rounded up to take in a partly covered last row. The column loop works
      // alike: going from 3 columns to 2, the first target spans 0 to 3 in half columns, so it
      // takes column 0 with weight 2 and column 1 with weight 1.
      for (long long r = y0 / ty; r < (y1 + ty - 1) / ty && r < sy; ++r) {
        const long long h = std::min(y1, (r + 1) * ty) - std::max(y0, r * ty);
        for (long long c = x0 / tx; c < (x1 + tx - 1) / tx && c < sx; ++c) {
          const long long w = std::min(x1, (c + 1) * tx) - std::max(x0, c * tx);
          sum += image.at(static_cast<int>(c), static_cast<int>(r)) * w * h;
          area += w * h;
        }
      }
      // Half the area is added to round the mean; a source without rows covers no area and comes
      // out white.
      out.pixels[static_cast<std::size_t>(y) * out.width + x] =
          static_cast<std::uint8_t>(area ? (sum + area / 2) / area : 255);
    }
  }
  return out;
}

RasterImage Dither(const GrayImage& image) {
  RasterImage out(image.width, image.height);
  // Errors are held in sixteenths, with column x at index x + 1. The spare cell at each end takes
  // what spills over the edges, so the loop needs no edge tests.
  std::vector<int> current(image.width + 2), next(image.width + 2);
  for (int y = 0; y < image.height; ++y) {
    // After the swap this buffer still holds the errors of the row just used, so it must be
    // cleared first.
    std::fill(next.begin(), next.end(), 0);
    for (int x = 0; x < image.width; ++x) {
      const int value = image.at(x, y) + current[x + 1] / 16;
      const bool black = value < 128;
      if (black) out.set(x, y);
      // The error is what the chosen dot failed to show: grey 100 prints black and leaves 100, of
      // which the right neighbour gets 700 / 16 = 43 and so turns lighter.
      const int error = value - (black ? 0 : 255);
      current[x + 2] += error * 7;
      next[x] += error * 3;
      next[x + 1] += error * 5;
      next[x + 2] += error * 1;
    }
    std::swap(current, next);
  }
  return out;
}

}  // namespace opos::escpos
