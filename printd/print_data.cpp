// SPDX-License-Identifier: Apache-2.0
#include "printd/print_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/ansi_text.h"
#include "printd/json_text.h"
#include "printd/trust/base64.h"

namespace printd {
namespace {

using Json = nlohmann::ordered_json;

// The first character of utf8 that the charset cannot hold, as "U+20AC", for the error.
std::string FirstUnconvertible(const std::string& utf8, const std::string& charset) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many bytes the character takes: 0xE2 gives 3. A stray continuation
    // byte (0x80 to 0xBF) counts as 1, so the walk moves on even through broken text.
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
    const std::string one = utf8.substr(i, length);
    if (!tillkit::Utf8ToCharset(one, charset)) {
      // The lead byte gives its low bits and each following byte six more. For E2 82 AC: 0xE2 & 15
      // = 2, then 2 << 6 | 2 = 130, then 130 << 6 | 44 = 8364, printed as U+20AC.
      unsigned long cp = lead < 0x80    ? lead
                         : lead >= 0xF0 ? lead & 7
                         : lead >= 0xE0 ? lead & 15
                                        : lead & 31;
      // Bounded by what substr returned, not by `length`: a sequence cut off at the end of the
      // text is shorter.
      for (std::size_t k = 1; k < one.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(one[k]) & 63);
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04lX", cp);
      return hex;
    }
    i += length;
  }
  // Reached when each character converts by itself although the whole text did not.
  return "a character";
}

bool EncodeText(const std::string& utf8, const std::string& charset, std::string& out,
                std::string& error) {
  if (charset == "UTF-8") {
    // Converting to the same charset serves only as a validity check; the text itself goes out
    // byte for byte.
    if (!tillkit::Utf8ToCharset(utf8, "UTF-8")) {
      error = "The text is not valid UTF-8";
      return false;
    }
    out = utf8;
    return true;
  }
  auto converted = tillkit::Utf8ToCharset(utf8, charset);
  // There is no substitute character: one that the charset lacks refuses the whole text, so a
  // receipt is not printed with a wrong sign in it.
  if (!converted) {
    error = "Cannot print " + FirstUnconvertible(utf8, charset) + " in the encoding " + charset;
    return false;
  }
  out = std::move(*converted);
  return true;
}

// The charset of the call: options.encoding as a name or {from, to}; text arrives as UTF-8 whatever
// `from` says, since JSON carries Unicode.
bool ChosenCharset(const Json& encoding, std::string& charset, std::string& error) {
  // Null leaves the name empty and so ends at the default charset, as an empty name does. A
  // number, a boolean or an array is refused.
  std::string name;
  if (encoding.is_string())
    name = encoding.get<std::string>();
  else if (encoding.is_object())
    name = TextField(encoding, "to");
  else if (!encoding.is_null()) {
    error = "options.encoding must be a charset name";
    return false;
  }
  if (name.empty()) {
    charset = kPrinterCharset;
    return true;
  }
  charset = IconvCharset(name);
  if (charset.empty()) {
    error = "Unsupported encoding: " + name;
    return false;
  }
  return true;
}

// The value of one hex digit, or -1 for another character: 'B' becomes 'b', then 1 + 10 = 11.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<unsigned char>(std::tolower(c));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One item's bytes.
bool ItemBytes(const Json& item, const std::string& charset, std::string& out, std::string& error) {
  // A bare string has no options of its own, so it goes out in the charset of the call.
  if (item.is_string()) return EncodeText(item.get<std::string>(), charset, out, error);
  if (!item.is_object()) {
    error = "A print data item must be a string or an object";
    return false;
  }
  const std::string type =
      LowerAscii(TextField(item, "type").empty() ? "raw" : TextField(item, "type"));
  std::string format = LowerAscii(TextField(item, "format"));
  std::string flavor = LowerAscii(TextField(item, "flavor"));
  // Clients before 2.1 named the flavor in `format`.
  if (format == "plain" || format == "base64" || format == "hex" || format == "file" ||
      format == "xml") {
    // The old form is rewritten to the new one, and a flavor given beside it is overridden:
    // {"format": "hex", "data": "43"} becomes command/hex and yields the byte 0x43.
    flavor = format;
    format = "command";
  }
  if (format.empty()) format = "command";
  if (flavor.empty()) flavor = "plain";
  if (type != "raw") {
    error = "Unknown print data type: " + type;
    return false;
  }
  if (format != "command") {
    error = "Unknown raw format: " + format;
    return false;
  }
  const auto data = item.find("data");
  if (data == item.end() || !data->is_string()) {
    error = "A print data item has no \"data\" text";
    return false;
  }
  // A reference into the item, which spares a copy of data that may be large; it holds as long as
  // the item does.
  const std::string& text = data->get_ref<const std::string&>();
  if (flavor == "plain") {
    // An item's own encoding replaces the call's for this item only.
    std::string item_charset = charset;
    const auto options = item.find("options");
    if (options != item.end() && options->is_object() && options->contains("encoding")) {
      if (!ChosenCharset((*options)["encoding"], item_charset, error)) return false;
    }
    return EncodeText(text, item_charset, out, error);
  }
  if (flavor == "base64") {
    std::optional<std::string> bytes = DecodeBase64(text);
    if (!bytes) {
      error = "The base64 data is not valid base64";
      return false;
    }
    out = std::move(*bytes);
    return true;
  }
  if (flavor == "hex") {
    if (!DecodeHex(text, out)) {
      error = "The hex data is not valid hex";
      return false;
    }
    return true;
  }
  if (flavor == "file") {
    error =
        "Printing from a file or URL (flavor \"file\") is refused: the print service fetches nothing; "
        "send the data itself (base64)";
    return false;
  }
  // "xml" ends here too: it is recognised above as an old format name, but no branch decodes it.
  error = "Unknown data flavor: " + flavor;
  return false;
}

}  // namespace

// The name is upper-cased first, so all comparisons below ignore case. Their order matters:
// special spellings are mapped before the general ISO8859_ rule, and the UTF-16 and UTF-32 refusal
// stands before the question to iconv, which knows those sets.
std::string IconvCharset(const std::string& java_name) {
  std::string name;
  for (char c : java_name) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Java's aliases that iconv spells otherwise.
  if (name.rfind("CP", 0) == 0 && name.size() > 2 &&
      std::all_of(name.begin() + 2, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return name;
  }
  if (name == "UTF8") return "UTF-8";
  if (name == "ISO8859_1" || name == "LATIN1") return "ISO-8859-1";
  if (name == "MS936" || name == "WINDOWS-936") return "GBK";
  if (name == "BIG5-HKSCS" || name == "BIG5_HKSCS") return "BIG5-HKSCS";
  if (name == "SJIS" || name == "SHIFT_JIS" || name == "MS932" || name == "WINDOWS-31J")
    return "CP932";
  if (name == "EUC_KR" || name == "EUC-KR" || name == "MS949") return "CP949";
  // "ISO8859_" is 8 characters long, so ISO8859_15 keeps "15" and becomes ISO-8859-15.
  if (name.rfind("ISO8859_", 0) == 0) return "ISO-8859-" + name.substr(8);
  // Byte-oriented sets only: a printer cannot take UTF-16 or UTF-32 as text.
  if (name.find("UTF-16") != std::string::npos || name.find("UTF-32") != std::string::npos ||
      name.find("UNICODE") != std::string::npos) {
    // The search looks anywhere in the name, so prefixed and suffixed forms such as x-UTF-16LE-BOM
    // are caught.
    return {};
  }
  // Anything else iconv knows by the same name (ISO-8859-15, WINDOWS-1252, GB18030, BIG5, KOI8-R...).
  if (!tillkit::Utf8ToCharset("", name)) return {};
  return name;
}

bool DecodeHex(const std::string& text, std::string& out) {
  std::string bytes;
  bytes.reserve(text.size() / 2);
  // The first digit of a byte still waiting for its second, or -1 between bytes.
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      // White space may separate bytes but not split one: "1 b" fails.
      if (high >= 0) return false;
      continue;
    }
    if (c == 'x' || c == 'X') {
      // "x1B" and "0x1B" both introduce a byte.
      if (high < 0) continue;
      // In "0x1B" the 0 was taken as a first digit and is dropped again at the x. In "00x1B" the
      // two zeros already made a byte, so the x only introduces the next. "1x1B" fails, as its
      // waiting digit is 1. A waiting digit also means that i is at least 1.
      if (high == 0 && text[i - 1] == '0') {
        high = -1;
        continue;
      }
      return false;
    }
    const int value = HexValue(c);
    if (value < 0) return false;
    if (high < 0) {
      high = value;
    } else {
      // 1 and 11 give 1 << 4 | 11 = 27, the byte 0x1B.
      bytes += static_cast<char>(high << 4 | value);
      high = -1;
    }
  }
  if (high >= 0) return false;
  // `out` is replaced only after the last digit is accepted, so a failure leaves it as it was.
  out = std::move(bytes);
  return true;
}

// A missing type counts as raw, as in ItemBytes. Bare strings are never pictures, whatever they
// contain.
bool IsPictureItem(const Json& item) {
  if (!item.is_object()) return false;
  const std::string type = LowerAscii(TextField(item, "type"));
  const std::string format = LowerAscii(TextField(item, "format"));
  return type == "pixel" || ((type.empty() || type == "raw") &&
                             (format == "image" || format == "pdf" || format == "html"));
}

bool PrintDataBytes(const Json& data, const Json& options, int paper_dots,
                    const PictureRender& render, std::string& bytes, std::string& error) {
  const Json encoding =
      options.is_object() && options.contains("encoding") ? options["encoding"] : Json(nullptr);
  std::string charset;
  // The charset is settled before the first item, so a bad encoding refuses the call even if it
  // holds only pictures.
  if (!ChosenCharset(encoding, charset, error)) return false;
  // Collects the output of all items, so that a later failure can drop the earlier ones' bytes
  // too.
  std::string all;
  const auto add = [&](const Json& item, std::size_t index) {
    // Fresh for each item: ItemBytes overwrites its output, while a renderer appends to it.
    std::string one;
    bool ok;
    if (!IsPictureItem(item)) {
      ok = ItemBytes(item, charset, one, error);
    } else if (render) {
      ok = render(item, options, paper_dots, one, error);
    } else {
      ok = false;
      error = "Pictures and PDFs cannot be printed here";
    }
    if (!ok) {
      // The position, counted from 1, is named only when there are several items to choose from:
      // index 4 reads "Print data item 5: ".
      if (data.is_array() && data.size() > 1)
        error = "Print data item " + std::to_string(index + 1) + ": " + error;
      return false;
    }
    all += one;
    return true;
  };
  if (data.is_array()) {
    // An empty array runs no turn, adds nothing and succeeds.
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (!add(data[i], i)) return false;
    }
  } else if (!add(data, 0)) {
    return false;
  }
  bytes += all;
  return true;
}

}  // namespace printd
