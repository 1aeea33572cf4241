// SPDX-License-Identifier: Apache-2.0
// Draws the lion the test dialog registers as bitmap 1 (Bmp/Lion.bmp of the distribution): a lion's
// head in black and white, 240 x 240 pixels, written as a 1-bit Windows bitmap.
//   lion_bmp OUTPUT.bmp
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 240;
constexpr double kPi = 3.14159265358979323846;

class Canvas {
 public:
  Canvas() : ink_(std::size_t{kSize} * kSize, false) {}
  void Set(int x, int y, bool black) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) ink_[std::size_t(y) * kSize + x] = black;
  }
  bool At(int x, int y) const { return ink_[y * kSize + x]; }

  // Every pixel whose centre lies inside the shape gets the colour.
  template <typename Inside>
  void Fill(bool black, Inside inside) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (inside(x + 0.5, y + 0.5)) Set(x, y, black);
  }
  void Disc(double cx, double cy, double r, bool black) {
    Fill(black, [&](double x, double y) { return Hypot(x - cx, y - cy) <= r; });
  }
  void Ellipse(double cx, double cy, double rx, double ry, bool black) {
    Fill(black,
         [&](double x, double y) { return Square((x - cx) / rx) + Square((y - cy) / ry) <= 1; });
  }
  void Ring(double cx, double cy, double r, double width, bool black) {
    Fill(black,
         [&](double x, double y) { return std::fabs(Hypot(x - cx, y - cy) - r) <= width / 2; });
  }
  // A stroke of the given width from (x0, y0) to (x1, y1).
  void Line(double x0, double y0, double x1, double y1, double width, bool black) {
    Fill(black, [&](double x, double y) {
      const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
      const double t = std::fmax(0, std::fmin(1, ((x - x0) * dx + (y - y0) * dy) / len2));
      return Hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2;
    });
  }
  // A circular arc of the given width, angles in degrees (0 = right, counting downwards).
  void Arc(double cx, double cy, double r, double from, double to, double width, bool black) {
    Fill(black, [&](double x, double y) {
      double a = std::atan2(y - cy, x - cx) * 180 / kPi;
      if (a < 0) a += 360;
      return a >= from && a <= to && std::fabs(Hypot(x - cx, y - cy) - r) <= width / 2;
    });
  }

  std::string Bmp() const {
    const int stride = (kSize + 31) / 32 * 4;
    const std::uint32_t data_size = stride * kSize, offset = 14 + 40 + 8;
    std::string out;
    auto u16 = [&](unsigned v) {
      out += char(v & 0xFF);
      out += char(v >> 8 & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    // File header: "BM", file size, reserved, offset of the dots.
    out += "BM";
    for (std::uint32_t v : {offset + data_size, 0u, offset}) u32(v);
    // Info header: its size, width, height, 1 plane, 1 bit, no compression, dot data size,
    // 2835 dots a metre both ways, 2 colours, 2 important.
    u32(40);
    u32(kSize);
    u32(kSize);
    u16(1);
    u16(1);
    for (std::uint32_t v : {0u, data_size, 2835u, 2835u, 2u, 2u}) u32(v);
    u32(0x00000000);                        // palette 0: black
    u32(0x00FFFFFF);                        // palette 1: white
    for (int y = kSize - 1; y >= 0; --y) {  // bottom-up rows
      std::string row(stride, '\0');
      for (int x = 0; x < kSize; ++x)
        if (!At(x, y)) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
      out += row;
    }
    return out;
  }

 private:
  static double Hypot(double a, double b) { return std::sqrt(a * a + b * b); }
  static double Square(double a) { return a * a; }
  std::vector<bool> ink_;
};

void DrawLion(Canvas& c) {
  const double cx = 120, cy = 126;
  // The mane: a scalloped black ring around the face, combed by white strands.
  c.Fill(true, [&](double x, double y) {
    const double a = std::atan2(y - cy, x - cx);
    const double outer = 104 + 9 * std::cos(14 * a);
    return std::hypot(x - cx, y - cy) <= outer;
  });
  for (int i = 0; i < 28; ++i) {
    const double a = i * 2 * kPi / 28 + kPi / 28;
    c.Line(cx + 72 * std::cos(a), cy + 72 * std::sin(a), cx + 92 * std::cos(a),
           cy + 92 * std::sin(a), 2.2, false);
  }
  // Ears, half hidden in the mane.
  for (double side : {-1.0, 1.0}) {
    c.Disc(cx + side * 44, cy - 50, 17, false);
    c.Ring(cx + side * 44, cy - 50, 17, 4, true);
    c.Disc(cx + side * 44, cy - 50, 7, true);
  }
  // The face with its outline, and the muzzle.
  c.Ellipse(cx, cy + 4, 60, 64, false);
  c.Fill(true, [&](double x, double y) {
    const double d =
        std::sqrt((x - cx) * (x - cx) / (60.0 * 60) + (y - cy - 4) * (y - cy - 4) / (64.0 * 64));
    return d <= 1 && d >= 0.93;
  });
  c.Ellipse(cx - 15, cy + 30, 19, 15, false);
  c.Ellipse(cx + 15, cy + 30, 19, 15, false);
  c.Arc(cx - 15, cy + 30, 18, 90, 200, 2.5, true);
  c.Arc(cx + 15, cy + 30, 18, 340, 360, 2.5, true);
  c.Arc(cx + 15, cy + 30, 18, 0, 90, 2.5, true);
  // Brows and eyes with a glint.
  for (double side : {-1.0, 1.0}) {
    c.Line(cx + side * 12, cy - 20, cx + side * 34, cy - 26, 4, true);
    c.Ellipse(cx + side * 23, cy - 6, 8, 9, true);
    c.Disc(cx + side * 23 + 3, cy - 9, 2.5, false);
  }
  // Nose, mouth and whisker spots.
  c.Fill(true, [&](double x, double y) {
    const double top = cy + 12, height = 15;
    if (y < top || y > top + height) return false;
    const double half = 14 * (1 - (y - top) / height);
    return std::fabs(x - cx) <= half;
  });
  c.Line(cx, cy + 26, cx, cy + 38, 3, true);
  c.Arc(cx - 11, cy + 36, 11, 0, 150, 3, true);
  c.Arc(cx + 11, cy + 36, 11, 30, 180, 3, true);
  for (double side : {-1.0, 1.0})
    for (int i = 0; i < 3; ++i)
      c.Disc(cx + side * (16 + 7 * i), cy + 28 + (i == 1 ? -4 : 2), 1.8, true);
  // Chin.
  c.Arc(cx, cy + 44, 12, 30, 150, 2.5, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lion_bmp OUTPUT.bmp\n");
    return 2;
  }
  Canvas canvas;
  DrawLion(canvas);
  const std::string path = argv[1], temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << canvas.Bmp();
    if (!out.flush()) {
      std::fprintf(stderr, "lion_bmp: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "lion_bmp: cannot rename %s\n", temporary.c_str());
    return 1;
  }
  return 0;
}
