// SPDX-License-Identifier: Apache-2.0
#include "platform/print/printer_description.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tillkit::print {
namespace {

// Text of blanks alone gives an empty string. Dropping '\r' matters because Value cuts lines at
// '\n' only, so a file with CRLF line ends would otherwise keep it in its values.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The value of the first main keyword line "*Keyword[ option[/text]]: value", quotes removed.
std::optional<std::string> Value(std::string_view ppd, std::string_view keyword,
                                 std::string_view option = {}) {
  std::size_t pos = 0;
  while (pos < ppd.size()) {
    std::size_t end = ppd.find('\n', pos);
    if (end == std::string_view::npos) end = ppd.size();
    const std::string_view line = ppd.substr(pos, end - pos);
    pos = end + 1;
    // The line needs room for the '*', the keyword and one more character before it is indexed.
    // This matches a prefix only; a longer keyword leaves its remainder in `head` and fails the
    // option comparison below.
    if (line.size() < keyword.size() + 2 || line[0] != '*' ||
        line.substr(1, keyword.size()) != keyword)
      continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // For "*PaperDimension A/Text: ..." the head is "A/Text", cut to "A". A line without an option
    // gives an empty head, which matches the default `option`.
    std::string head = Trim(line.substr(1 + keyword.size(), colon - 1 - keyword.size()));
    head = head.substr(0, head.find('/'));
    if (head != option) continue;
    std::string value = Trim(line.substr(colon + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

// strtod stops at the first character that is not part of a number, so "203dpi" reads as 203. Text
// with no leading number, an infinity or a NaN gives nothing.
std::optional<double> Number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PrinterGeometry> ParsePrinterDescription(std::string_view ppd, std::string& error) {
  PrinterGeometry geometry;
  // The fallback applies also when *TillResolution is there but holds no number. With neither
  // usable the result is 0, which the range check refuses.
  const auto dpi = Number(Value(ppd, "TillResolution"))
                       .value_or(Number(Value(ppd, "DefaultResolution")).value_or(0));
  if (dpi < 50 || dpi > 2400) {
    error = "no resolution (*TillResolution)";
    return std::nullopt;
  }
  geometry.dpi = static_cast<int>(std::lround(dpi));
  const auto size = Value(ppd, "DefaultPageSize");
  const auto dimension = size ? Value(ppd, "PaperDimension", *size) : std::nullopt;
  std::istringstream points(dimension.value_or(""));
  double width_pt = 0, length_pt = 0;
  // A missing dimension leaves the stream empty, so the extraction fails here too. The width must
  // parse but is not used; the length may be at most 14400 points, 200 inches.
  if (!(points >> width_pt >> length_pt) || length_pt <= 0 || length_pt > 72 * 200) {
    error = "no page size (*DefaultPageSize with its *PaperDimension)";
    return std::nullopt;
  }
  // Points are 1/72 inch: 595.28 points at 203 dpi are 1678.4 dots, kept as 1678.
  geometry.page_dots = static_cast<int>(std::lround(length_pt / 72.0 * dpi));
  auto dots = Number(Value(ppd, "TillDotsPerLine"));
  // The width from the area is rounded down to a multiple of 8, so that a row fills whole bytes:
  // 204.09 points at 180 dpi are 510.2 dots, giving 504.
  if (!dots && size) {
    std::istringstream area(Value(ppd, "ImageableArea", *size).value_or(""));
    double left = 0, bottom = 0, right = 0, top = 0;
    if (area >> left >> bottom >> right >> top && right > left)
      dots = std::floor((right - left) / 72.0 * dpi / 8) * 8;
  }
  // Checked before the cast to int below, so a huge number in the text never reaches the
  // conversion.
  if (!dots || *dots < 8 || *dots > 10000) {
    error = "no printable width (*TillDotsPerLine)";
    return std::nullopt;
  }
  geometry.dots_per_line = static_cast<int>(*dots);
  geometry.cutter = Value(ppd, "TillCutter").value_or("False") == "True";
  return geometry;
}

std::optional<PrinterGeometry> ReadPrinterDescription(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto geometry = ParsePrinterDescription(text.str(), error);
  if (!geometry) error = path + ": " + error;
  return geometry;
}

}  // namespace tillkit::print
