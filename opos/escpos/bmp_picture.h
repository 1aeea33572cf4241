// SPDX-License-Identifier: Apache-2.0
// Windows bitmap files (BMP) made into printable pictures: read (1, 4, 8, 24 and 32 bits per pixel,
// uncompressed, bottom-up or top-down), brought to grey, scaled to a width in dots and dithered to
// black and white.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "opos/escpos/raster.h"

namespace opos::escpos {

// Grey levels, 0 black to 255 white, row by row from the top.
struct GrayImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct BmpResult {
  enum class Outcome { Ok, Missing, BadFormat };
  Outcome outcome = Outcome::Ok;
  GrayImage image;
  std::string error;  // why it could not be read
};

// The largest picture accepted, in pixels per side.
constexpr int kMaxBmpSide = 16384;

BmpResult DecodeBmp(std::string_view file);
BmpResult ReadBmpFile(const std::string& path);

// The tallest picture printed, in dots (some 50 cm of paper at 203 dpi). A receipt logo is a few
// centimetres; a taller one is a mistake in the file or in its scale, not paper to spend.
constexpr int kMaxPictureHeightDots = 4096;

// The height of the picture scaled to width, its proportions kept (at least 1).
long long ScaledHeight(const GrayImage& image, int width);

// The picture scaled to width (its height keeps the proportions; at least 1); each target pixel is the
// mean of the source area it covers.
GrayImage ScaleToWidth(const GrayImage& image, int width);

// Black and white by error diffusion (Floyd-Steinberg), so that grey areas keep their tone; a
// picture of pure black and white comes out unchanged.
RasterImage Dither(const GrayImage& image);

}  // namespace opos::escpos
