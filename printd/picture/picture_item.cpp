// SPDX-License-Identifier: Apache-2.0
// The print data side of pictures: which items are pictures, how their data is carried, and which of
// the page's options a receipt can honour.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "printd/json_text.h"
#include "printd/picture/picture.h"
#include "printd/trust/base64.h"

namespace printd {
namespace {

using Json = nlohmann::ordered_json;

// Only the characters of `text` are lowered, so `head` must be given in lower case:
// "DATA:image/png" starts with "data:", while a head of "DATA:" would match nothing. A text
// shorter than the head does not match.
bool StartsWithNoCase(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    // tolower is defined only for unsigned char values and EOF, so a byte above 0x7F, which is
    // negative where char is signed, is cast first.
    if (std::tolower(static_cast<unsigned char>(text[i])) != head[i]) return false;
  }
  return true;
}

// The value of one hex digit in either case, or -1 for another character: '7' gives 7, 'F' gives
// 15, 'g' gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A data URL (RFC 2397): "data:[type][;param]*[;base64],payload". False when the text is one but its
// payload does not decode.
bool DecodeDataUrl(std::string_view url, std::string& bytes, std::string& error) {
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) {
    error = "The picture's data URL has no comma before its data";
    return false;
  }
  // The caller has already matched "data:", which holds no comma, so the comma is at index 5 or
  // later and comma - 5 does not wrap. The head is "image/png;base64" for
  // "data:image/png;base64,iVBORw==" and empty for "data:,BM".
  const std::string head = LowerAscii(std::string(url.substr(5, comma - 5)));
  // The marker counts only at the end of the head. The size test keeps head.size() - 7 from
  // wrapping when the head is shorter.
  const bool base64 = head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0;
  const std::string_view payload = url.substr(comma + 1);
  if (base64) {
    std::optional<std::string> decoded = DecodeBase64(payload);
    if (!decoded) {
      error = "The picture's data URL does not hold valid base64";
      return false;
    }
    bytes = std::move(*decoded);
    return true;
  }
  // Without ";base64" the bytes are the text itself, %XX standing for a byte.
  bytes.clear();
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == '%') {
      // Both digits must lie inside the payload, so a % in one of the last two places gets -1 and
      // is refused. "%ff" gives 15 << 4 | 15 = 255.
      const int high = i + 2 < payload.size() ? HexDigit(payload[i + 1]) : -1;
      const int low = i + 2 < payload.size() ? HexDigit(payload[i + 2]) : -1;
      if (high < 0 || low < 0) {
        error = "The picture's data URL has a % not followed by two hex digits";
        return false;
      }
      bytes += static_cast<char>(high << 4 | low);
      // Steps over the two digits; the loop's own increment passes the % itself.
      i += 2;
    } else {
      bytes += payload[i];
    }
  }
  return true;
}

// A number the page gave, as a number or a numeric string; false (with `error`) for anything else.
// `given` is false for a missing or null value.
bool NumberOption(const Json& object, const char* name, const std::string& label, double& value,
                  bool& given, std::string& error) {
  given = false;
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    const std::string text = it->get<std::string>();
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so the test for the string's end refuses
    // "12px" and accepts "0.5". An empty string also leaves `end` on the terminator, hence its
    // separate test.
    value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') {
      error = label + " must be a number";
      return false;
    }
  } else {
    error = label + " must be a number";
    return false;
  }
  // strtod also reads "inf" and "nan" and turns "1e999" into infinity; none of these may reach the
  // arithmetic on lengths and turns.
  if (!std::isfinite(value)) {
    error = label + " must be a number";
    return false;
  }
  given = true;
  return true;
}

// A length of the page's options in millimetres (0 when not given); negative lengths are refused.
bool LengthOption(const Json& object, const char* name, const std::string& label,
                  double mm_per_unit, double& mm, std::string& error) {
  double value = 0;
  bool given = false;
  if (!NumberOption(object, name, label, value, given, error)) return false;
  // A missing or null key succeeds without writing `mm`, which keeps the value the caller had
  // there.
  if (!given) return true;
  if (value < 0) {
    error = label + " must not be negative";
    return false;
  }
  mm = value * mm_per_unit;
  return true;
}

// "1-3, 5": PDF pages, 1-based.
bool ParsePageRanges(const std::string& text, std::vector<std::pair<int, int>>& ranges,
                     std::string& error) {
  // The list is filled while the text is read, so it may hold the first entries when a later one
  // is refused. PictureOptionsFromJson parses into a working copy, which keeps such a partial list
  // from its caller.
  ranges.clear();
  const auto bad = [&] {
    error = "options.pageRanges \"" + text + "\" is not a list of pages such as \"1-3,5\"";
    return false;
  };
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  // Reads one page number with the spaces around it and leaves `i` on the character after them.
  // False when no digit is there or the number is 0, since pages count from 1.
  const auto number = [&](int& n) {
    skip_space();
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // The cap is applied at each digit, so a number of any length overflows neither the long
      // long here nor the int below; it ends as 1073741824.
      value = std::min(value * 10 + (text[i] - '0'), 1LL << 30);
      ++i;
    }
    n = static_cast<int>(value);
    skip_space();
    return n >= 1;
  };
  // One entry a turn, kept in the order written: "4, 1" gives {4,4} and {1,1}. For " 1-3 ,5" the
  // first turn reads 1, sees the dash, reads 3 and passes the comma; the second reads 5 and stores
  // {5,5}.
  while (true) {
    int first = 0, last = 0;
    if (!number(first)) return bad();
    last = first;
    if (i < text.size() && text[i] == '-') {
      ++i;
      if (!number(last) || last < first) return bad();
    }
    ranges.emplace_back(first, last);
    if (i == text.size()) return true;
    if (text[i] != ',') return bad();
    // A number has to follow the comma: "1," is refused on the next turn, when number() finds the
    // end of the text.
    ++i;
  }
}

// Page ranges are read for both kinds of item. The rest applies to raw items only, because a pixel
// item takes its tone from CallOptions. Item options that are no object, such as null, change
// nothing.
bool ItemOptions(const Json& item_options, PictureOptions& options, bool pixel,
                 std::string& error) {
  if (!item_options.is_object()) return true;
  const std::string ranges = TextField(item_options, "pageRanges");
  if (!ranges.empty() && !ParsePageRanges(ranges, options.pdf_pages, error)) return false;
  if (pixel) return true;
  // Raw pictures are made into the language the page names; the kit's printers speak ESC/POS.
  const std::string language = TextField(item_options, "language");
  if (!language.empty() && LowerAscii(language) != "escpos" && LowerAscii(language) != "esc/pos") {
    error = "The kit's printers take ESC/POS: a raw picture in the printer language \"" + language +
            "\" cannot be printed (options.language \"ESCPOS\")";
    return false;
  }
  double threshold = 0;
  bool threshold_given = false;
  if (!NumberOption(item_options, "threshold", "options.threshold", threshold, threshold_given,
                    error))
    return false;
  if (threshold_given) {
    // The range is tested before rounding, so 255.4 is refused and not rounded down to 255, while
    // 127.6 becomes 128.
    if (threshold < 0 || threshold > 255) {
      error = "options.threshold must be 0 to 255";
      return false;
    }
    options.tone = PictureTone::Threshold;
    options.threshold = static_cast<int>(std::lround(threshold));
  }
  // Read after the threshold so that a named quantization has the last word on the tone: threshold
  // 200 with "dither" dithers, threshold 200 with "luma" keeps 200, and "luma" alone uses the
  // threshold already in `options`.
  const std::string quantization = LowerAscii(TextField(item_options, "quantization"));
  if (quantization == "dither") {
    options.tone = PictureTone::Dither;
  } else if (quantization == "alpha" || quantization == "black" || quantization == "luma") {
    options.tone = PictureTone::Threshold;
  } else if (!quantization.empty()) {
    error = "options.quantization must be alpha, black, luma or dither";
    return false;
  }
  return true;
}

// Units are settled first because size, margins and density are all converted with mm_per_unit.
// Keys not looked up here, such as "orientation" or "copies", cause no error, and an absent key
// leaves its option as it was.
bool CallOptions(const Json& call, PictureOptions& options, std::string& error) {
  if (!call.is_object()) return true;
  // Lengths and densities are in the page's units.
  const std::string units = LowerAscii(TextField(call, "units"));
  double mm_per_unit = 25.4;
  if (units == "mm")
    mm_per_unit = 1;
  else if (units == "cm")
    mm_per_unit = 10;
  else if (!units.empty() && units != "in") {
    error = "options.units must be in, cm or mm";
    return false;
  }

  if (const auto size = call.find("size"); size != call.end() && !size->is_null()) {
    if (!size->is_object()) {
      error = "options.size must be an object {width, height}";
      return false;
    }
    // Either side may be left out: {width: 4.8} in cm sets width_mm to 48 and leaves height_mm
    // alone.
    if (!LengthOption(*size, "width", "options.size.width", mm_per_unit, options.width_mm, error) ||
        !LengthOption(*size, "height", "options.size.height", mm_per_unit, options.height_mm,
                      error)) {
      return false;
    }
  }

  if (const auto margins = call.find("margins"); margins != call.end() && !margins->is_null()) {
    if (margins->is_object()) {
      if (!LengthOption(*margins, "top", "options.margins.top", mm_per_unit, options.margin_top_mm,
                        error) ||
          !LengthOption(*margins, "right", "options.margins.right", mm_per_unit,
                        options.margin_right_mm, error) ||
          !LengthOption(*margins, "bottom", "options.margins.bottom", mm_per_unit,
                        options.margin_bottom_mm, error) ||
          !LengthOption(*margins, "left", "options.margins.left", mm_per_unit,
                        options.margin_left_mm, error)) {
        return false;
      }
    } else {
      double all = 0;
      // One number or numeric string for all four sides, looked up in `call` itself: 0.5 in inches
      // gives 12.7 mm each. Another type, such as an array, is refused as no number.
      if (!LengthOption(call, "margins", "options.margins", mm_per_unit, all, error)) return false;
      options.margin_top_mm = options.margin_right_mm = options.margin_bottom_mm =
          options.margin_left_mm = all;
    }
  }

  // The density of the picture's pixels. A list offers several (the first is taken), {cross, feed}
  // gives them per direction (across the paper counts), and "best" or "draft" pick among a printer's
  // resolutions, of which these printers have one: the picture then prints a pixel a dot.
  if (const auto density = call.find("density"); density != call.end()) {
    // A copy that is narrowed step by step, from list to first entry, from object to member, and
    // then to a number or a word. An empty list ends as null, which counts as not given.
    Json value = *density;
    if (value.is_array()) value = value.empty() ? Json() : value.front();
    // The conditional yields a new Json, since one of its arms is a temporary, so the member is
    // copied out before the object holding it is overwritten. "feed" is used only when "cross" is
    // missing or null.
    if (value.is_object())
      value = value.contains("cross") && !value["cross"].is_null() ? value["cross"]
                                                                   : value.value("feed", Json());
    const bool named = value.is_string() && (LowerAscii(value.get<std::string>()) == "best" ||
                                             LowerAscii(value.get<std::string>()) == "draft");
    double dots = 0;
    bool given = false;
    // Wrapped in an object of its own so that NumberOption handles null, numeric strings and wrong
    // types as it does for the other options.
    if (!named &&
        !NumberOption(Json{{"density", value}}, "density", "options.density", dots, given, error))
      return false;
    if (given && dots < 0) {
      error = "options.density must not be negative";
      return false;
    }
    // Dots a unit become dots an inch: 8 a mm gives 8 * 25.4 / 1 = 203.2, and 300 an inch stays
    // 300.
    options.source_dpi = given ? dots * 25.4 / mm_per_unit : 0;
  }

  if (const auto scale = call.find("scaleContent"); scale != call.end() && !scale->is_null()) {
    if (!scale->is_boolean()) {
      error = "options.scaleContent must be true or false";
      return false;
    }
    options.scale_content = scale->get<bool>();
  }

  double rotation = 0;
  bool rotation_given = false;
  if (!NumberOption(call, "rotation", "options.rotation", rotation, rotation_given, error))
    return false;
  if (rotation_given) {
    // A receipt is turned only in quarter turns: the printer's dots are a square grid.
    const double turns = rotation / 90;
    // The limit also bounds the cast to int below, to 400 quarter turns either way. A rotation of
    // 45 gives half a turn and fails the floor test.
    if (turns != std::floor(turns) || std::fabs(rotation) > 36000) {
      error = "options.rotation must be 0, 90, 180 or 270 on a receipt printer";
      return false;
    }
    // % keeps the sign of its left side, so 4 is added before the second %: -270 is -3 turns, -3 %
    // 4 + 4 = 1, which gives 90. For 540, 6 % 4 = 2 gives 180.
    options.rotation = ((static_cast<int>(turns) % 4 + 4) % 4) * 90;
  }

  const std::string interpolation = LowerAscii(TextField(call, "interpolation"));
  if (interpolation == "nearest-neighbor" || interpolation == "nearest-neighbour" ||
      interpolation == "nearest") {
    options.smooth = false;
  } else if (!interpolation.empty() && interpolation != "bicubic" && interpolation != "bilinear") {
    error = "options.interpolation must be bicubic, bilinear or nearest-neighbor";
    return false;
  }

  const std::string color = LowerAscii(TextField(call, "colorType"));
  if (color == "blackwhite") {
    // Only the tone changes; the grey level that divides black from white stays what it was, 128
    // by default.
    options.tone = PictureTone::Threshold;
  } else if (!color.empty() && color != "color" && color != "grayscale" && color != "default") {
    error = "options.colorType must be color, grayscale, blackwhite or default";
    return false;
  }
  return true;
}

}  // namespace

// Type and format are settled before flavor and data, so an item that is no picture goes back as
// NotPicture without its data being looked at. `picture` is written only once everything has
// passed.
PictureItemMatch ParsePictureItem(const Json& item, PictureItem& picture, std::string& error) {
  if (!item.is_object()) return PictureItemMatch::NotPicture;
  std::string type = LowerAscii(TextField(item, "type"));
  std::string format = LowerAscii(TextField(item, "format"));
  std::string flavor = LowerAscii(TextField(item, "flavor"));
  // Clients before 2.1 named the format in `type` and the flavor in `format`.
  if (type == "image" || type == "pdf" || type == "html") {
    // `format` must be saved as the flavor before it is overwritten: {type: "pdf", format:
    // "base64"} becomes type pixel, format pdf, flavor base64.
    flavor = format;
    format = type;
    type = "pixel";
  }
  // An item that names only format "image" is therefore printer commands, not a document.
  if (type.empty()) type = "raw";
  if (type == "pixel") {
    if (format.empty()) format = "image";
    if (format != "image" && format != "pdf" && format != "html") {
      error = "Pixel printing takes format \"image\" or \"pdf\", not \"" + format + "\"";
      return PictureItemMatch::Refused;
    }
  } else if (type != "raw" || (format != "image" && format != "pdf" && format != "html")) {
    // Raw items with other formats, such as "command", are left to the caller, whereas an unknown
    // format under "pixel" is an error above.
    return PictureItemMatch::NotPicture;
  }
  if (format == "html") {
    error =
        "HTML cannot be printed by this print service: it has no browser to lay the page out. Render the "
        "receipt in the page (a canvas as PNG, or a PDF) and send that with format \"image\" or \"pdf\"";
    return PictureItemMatch::Refused;
  }

  const auto data = item.find("data");
  if (data == item.end() || !data->is_string() || data->get_ref<const std::string&>().empty()) {
    error = "A picture item has no \"data\" text";
    return PictureItemMatch::Refused;
  }
  // A view into the string held by `item`; skipping the leading space moves only the view. It is
  // skipped first so that " DATA:image/png;base64,..." is still seen as a data URL.
  std::string_view text = data->get_ref<const std::string&>();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  std::string bytes;
  if (StartsWithNoCase(text, "data:")) {
    // A data URL carries the file whatever the flavor says: pages send it as "plain", as "base64"
    // with its head left on, or with no flavor (which the client sends as "file").
    if (flavor == "hex" || flavor == "xml") {
      error = "A picture is sent as base64 or a data URL, not in flavor \"" + flavor + "\"";
      return PictureItemMatch::Refused;
    }
    if (!DecodeDataUrl(text, bytes, error)) return PictureItemMatch::Refused;
  } else if (flavor == "base64") {
    std::optional<std::string> decoded = DecodeBase64(text);
    if (!decoded) {
      error = "The picture's base64 data is not valid base64";
      return PictureItemMatch::Refused;
    }
    bytes = std::move(*decoded);
  } else if (flavor.empty() || flavor == "file") {
    error =
        "Printing a picture from a file or URL (flavor \"file\") is refused: the print service fetches "
        "nothing; send the picture itself (flavor \"base64\", or a data URL)";
    return PictureItemMatch::Refused;
  } else if (flavor == "plain") {
    error = "A picture in flavor \"plain\" must be a data URL (data:image/png;base64,...)";
    return PictureItemMatch::Refused;
  } else {
    error = "A picture is sent as base64 or a data URL, not in flavor \"" + flavor + "\"";
    return PictureItemMatch::Refused;
  }
  // Catches data that decodes without an error to nothing, such as "data:image/png;base64,".
  if (bytes.empty()) {
    error = "The picture's data is empty";
    return PictureItemMatch::Refused;
  }
  picture.kind = format == "pdf" ? PictureKind::Pdf : PictureKind::Image;
  picture.pixel = type == "pixel";
  picture.bytes = std::move(bytes);
  return PictureItemMatch::Picture;
}

bool PictureOptionsFromJson(const Json& call_options, const Json& item_options, bool pixel,
                            PictureOptions& options, std::string& error) {
  // Work is done on a copy of the caller's options: the printer's fields carry over from it, and
  // an error at any later step leaves `options` untouched.
  PictureOptions parsed = options;
  parsed.document = pixel;
  if (pixel) {
    if (!CallOptions(call_options, parsed, error)) return false;
  } else {
    // Raw data prints as the page made it: dot for dot, only shrunk when wider than the paper.
    parsed.scale_content = false;
  }
  if (!ItemOptions(item_options, parsed, pixel, error)) return false;
  options = std::move(parsed);
  return true;
}

}  // namespace printd
