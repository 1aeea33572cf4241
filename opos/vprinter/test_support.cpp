// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/test_support.h"

#define ZX_USE_UTF8  // text() as UTF-8 std::string
#include <ZXing/ReadBarcode.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vprinter::test {

// Helpers that let a test drive the printer from outside and check what came out: a loopback
// client socket, a scratch folder, file bytes in and out, and measurements on a rendered bitmap.
// The ink box is the base of symbol reading: it crops the picture, the crop is copied into a grey
// image with a white border, and ZXing decodes that. A failed connection or decode comes back as a
// value to test, while a scratch folder that cannot be made throws.
int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vprinter-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
  // string, and it is the finished path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal through its argument instead of throwing
  // filesystem_error out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

InkBox InkBoxOf(const Bitmap& image, int x0, int y0, int x1, int y1) {
  // Starts inside out, so the first inked pixel sets all four edges; with no ink, right stays -1,
  // below left, and empty() holds.
  InkBox box{1 << 30, 1 << 30, -1, -1};
  x1 = std::min(x1, image.width());
  y1 = std::min(y1, image.height());
  for (int y = std::max(0, y0); y < y1; ++y)
    for (int x = std::max(0, x0); x < x1; ++x)
      if (image.at(x, y)) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

std::vector<int> InkedRowRuns(const Bitmap& image) {
  std::vector<int> starts;
  bool previous = false;
  for (int y = 0; y < image.height(); ++y) {
    // A run starts where an inked row follows a blank one: ink in rows 3, 4 and 7 gives {3, 7}.
    const bool inked = image.InkIn(0, y, image.width(), y + 1) > 0;
    if (inked && !previous) starts.push_back(y);
    previous = inked;
  }
  return starts;
}

Decoded ReadSymbol(const Bitmap& image, const std::string& character_set) {
  // Only the inked part, as a reader is aimed at the symbol: ZXing looks for an Aztec bullseye from
  // the middle of the picture.
  const InkBox ink = InkBoxOf(image);
  if (ink.empty()) return {};
  // Ink 100 by 50 dots becomes a 180 by 130 picture, 40 white dots on each side.
  const int margin = 40, w = ink.width() + 2 * margin, h = ink.height() + 2 * margin;
  std::vector<uint8_t> lum(size_t(w) * h, 255);
  for (int y = ink.top; y <= ink.bottom; ++y)
    for (int x = ink.left; x <= ink.right; ++x)
      if (image.at(x, y)) lum[size_t(y - ink.top + margin) * w + x - ink.left + margin] = 0;
  ZXing::DecodeHints hints;
  hints.setTryHarder(true).setReturnCodabarStartEnd(true);
  if (!character_set.empty()) hints.setCharacterSet(character_set);
  const auto result = ZXing::ReadBarcode({lum.data(), w, h, ZXing::ImageFormat::Lum}, hints);
  Decoded decoded;
  if (!result.isValid()) return decoded;
  decoded.found = true;
  decoded.text = result.text();
  decoded.format = ZXing::ToString(result.format());
  decoded.ec_level = result.ecLevel();
  return decoded;
}

std::string DecodeBarcode(const Bitmap& image, std::string* format_name) {
  const Decoded decoded = ReadSymbol(image);
  // On failure format_name keeps what the caller had in it.
  if (decoded.found && format_name) *format_name = decoded.format;
  return decoded.text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace vprinter::test
