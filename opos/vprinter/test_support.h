// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the virtual printer's tests: temporary folders, ink measurements and reading
// barcodes back with ZXing.
#pragma once

#include "opos/vprinter/bitmap.h"

#include <filesystem>
#include <string>

namespace vprinter::test {

// A socket connected to `port` on the loopback address, or -1 when the connection is refused.
int ConnectTo(int port);

// A fresh folder under the system temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The smallest rectangle holding all ink of `image` within [x0,x1) × [y0,y1); empty() when none.
struct InkBox {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};
InkBox InkBoxOf(const Bitmap& image, int x0 = 0, int y0 = 0, int x1 = 1 << 30, int y1 = 1 << 30);

// Rows [y0, y1) that hold ink, as a list of first rows of each run of inked rows.
std::vector<int> InkedRowRuns(const Bitmap& image);

// The one barcode or 2D symbol in `image` read by ZXing (white margin added, as paper has).
struct Decoded {
  bool found = false;
  std::string text;      // UTF-8
  std::string format;    // ZXing's name of the symbology
  std::string ec_level;  // as ZXing reports it (QR: L M Q H; PDF417: the level; Aztec: percent)
};
// `character_set` is how a symbol without ECI is read ("" lets ZXing guess: UTF-8, Shift_JIS or Latin-1).
Decoded ReadSymbol(const Bitmap& image, const std::string& character_set = "");

// The text of the one barcode in `image`; "" when none is found.
std::string DecodeBarcode(const Bitmap& image, std::string* format_name = nullptr);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace vprinter::test
