// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/reg_text.h"

#include <cstdio>

#include "platform/registry/reg_name.h"
#include "platform/win_types.h"

namespace tillkit::registry {

// Reads and writes the pieces of a registry text line: hex numbers, quoted strings, key paths and
// the data after the = sign. ReadValueData picks the form by its prefix and pulls further lines
// through a callback when a hex list continues. On the writing side FormOfValue chooses the form,
// and AppendQuoted, AppendDword or AppendHexValue can then write it. Text and bytes are appended
// to the caller's output, which may be left partly filled when a read fails.
std::optional<std::uint32_t> ParseHex32(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    // Checked before the shift, while the top four bits must still be free: ffffffff passes, a
    // ninth significant digit does not. Leading zeros are not limited.
    if (d < 0 || value > 0x0fffffff) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  return value;
}

bool ParseHexByteList(std::string_view list, std::string& out, std::string_view& bad_token) {
  list = TrimLeft(list);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view token = TrimRight(TrimLeft(list.substr(0, comma)));
    if (token.empty() && comma == std::string_view::npos) break;  // a comma before the line end
    if (token.empty() || token.size() > 2 || HexDigit(token[0]) < 0 ||
        (token.size() == 2 && HexDigit(token[1]) < 0)) {
      // Also reached by an empty item, as in 00,,ff, with an empty bad_token.
      bad_token = token;
      return false;
    }
    int b = HexDigit(token[0]);
    if (token.size() == 2) b = b * 16 + HexDigit(token[1]);
    out.push_back(static_cast<char>(b));
    if (comma == std::string_view::npos) break;
    // After "00,ff," nothing is left and the loop ends with success, which a line broken after a
    // comma relies on.
    list = TrimLeft(list.substr(comma + 1));
  }
  return true;
}

std::size_t TakeGbkPair(std::string_view s, std::size_t i, std::string& out) {
  if (GbkCharacterLength(s, i) != 2) return 0;
  out.append(s.substr(i, 2));
  return 2;
}

bool ReadQuoted(std::string_view s, std::size_t& i, std::string& out, TakeCharacter take) {
  ++i;
  while (i < s.size()) {
    const std::size_t taken = take ? take(s, i, out) : 0;
    const char c = s[i];
    // Tried before the escape and quote tests, because the second byte of a GBK pair can be 5c.
    // Below, a backslash before any other character is kept, so "C:\x" reads unchanged.
    if (taken > 0) {
      i += taken;
    } else if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[i + 1]);
      i += 2;
    } else if (c == '"') {
      ++i;
      return true;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view text, TakeCharacter take) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // take copies the pair into out itself, unescaped; doubling a second byte of 5c would corrupt
    // the character.
    const std::size_t taken = take ? take(text, i, out) : 0;
    if (taken > 0) {
      i += taken;
      continue;
    }
    if (text[i] == '\\' || text[i] == '"') out.push_back('\\');
    out.push_back(text[i++]);
  }
  out.push_back('"');
}

std::vector<std::string> SplitKeyLinePath(std::string_view path, TakeCharacter take) {
  // Starts with one element so that back() is valid from the first byte.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t taken = take ? take(path, i, out.back()) : 0;
    if (taken > 0) {
      i += taken;
      continue;
    }
    if (path[i] == '\\') {
      out.emplace_back();
    } else {
      out.back().push_back(path[i]);
    }
    ++i;
  }
  return out;
}

bool IsTextWithOneNul(std::string_view data) {
  if (data.empty() || data.back() != '\0') return false;
  // The length 3 is needed because the set itself begins with a NUL. The last byte is left out of
  // the search, so a lone NUL passes as an empty text.
  return data.substr(0, data.size() - 1).find_first_of(std::string_view("\0\r\n", 3)) ==
         std::string_view::npos;
}

namespace {

// The bytes of hex: or hex(N): and of the lines it continues on.
bool ReadHexData(std::string_view data, const ContinuationLine& next_line, ValueData& out,
                 std::string& error) {
  const std::size_t colon = data.find(':');
  if (colon == std::string_view::npos) {
    error = "hex value without :";
    return false;
  }
  const std::string_view form = data.substr(0, colon);
  if (form == "hex") {
    out.type = REG_BINARY;
  } else if (form.size() > 5 && form.starts_with("hex(") && form.back() == ')') {
    const auto type = ParseHex32(form.substr(4, form.size() - 5));
    if (!type) {
      error = "bad type number in hex(N):";
      return false;
    }
    out.type = *type;
  } else {
    error = "unknown value form";
    return false;
  }
  std::string_view rest = data.substr(colon + 1);
  while (true) {
    rest = TrimRight(rest);
    const bool continues = rest.ends_with('\\');
    if (continues) rest.remove_suffix(1);
    std::string_view bad;
    if (!ParseHexByteList(rest, out.bytes, bad)) {
      error = "bad byte in hex list: \"" + std::string(bad) + "\"";
      return false;
    }
    if (!continues) return true;
    std::string_view next;
    // error stays empty unless the callback set it, which tells the caller that the lines ran out
    // rather than that the data was wrong.
    if (!next_line(next)) return false;
    rest = TrimLeft(next);
  }
}

}  // namespace

bool ReadValueData(std::string_view data, TakeCharacter take, const ContinuationLine& next_line,
                   ValueData& out, std::string& error) {
  error.clear();
  if (data.starts_with('"')) {
    std::size_t j = 0;
    out.form = ValueData::kText;
    if (!ReadQuoted(data, j, out.text, take)) {
      error = "the text has no closing quote";
    } else if (!TrimRight(data.substr(j)).empty()) {
      error = "unexpected text after the closing quote";
    }
    return error.empty();
  }
  if (TrimRight(data) == "-") {
    out.form = ValueData::kDelete;
    return true;
  }
  if (data.starts_with("dword:")) {
    const std::string_view digits = TrimRight(data.substr(6));
    // The length is tested first because ParseHex32 would take an empty string as 0 and accept a
    // longer one with leading zeros.
    const auto v = digits.empty() || digits.size() > 8 ? std::nullopt : ParseHex32(digits);
    if (!v) {
      error = "dword: needs 1 to 8 hex digits";
      return false;
    }
    out.form = ValueData::kDword;
    out.type = REG_DWORD;
    // Low byte first: dword:00002580 becomes 80 25 00 00.
    for (int k = 0; k < 4; ++k) out.bytes.push_back(static_cast<char>((*v >> (8 * k)) & 0xFF));
    return true;
  }
  if (data.starts_with("hex")) {
    out.form = ValueData::kHex;
    return ReadHexData(data, next_line, out, error);
  }
  error = "unknown value form (expected \"text\", -, dword:, hex: or hex(N):)";
  return false;
}

ValueForm FormOfValue(std::uint32_t type, std::string_view data, bool text_fits) {
  if (type == REG_SZ && text_fits) return ValueForm::kText;
  // A REG_DWORD of another length goes to hex(4):, which keeps its exact bytes, as hex(1): does
  // for a REG_SZ that does not fit.
  if (type == REG_DWORD && data.size() == 4) return ValueForm::kDword;
  return ValueForm::kHex;
}

void AppendDword(std::string& out, std::string_view data, std::string_view line_end) {
  std::uint32_t v = 0;
  // Reads four bytes without checking, so data must hold them, as FormOfValue ensures for kDword;
  // the cast stops bytes of 80 and up from sign-extending.
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
  char digits[24];
  std::snprintf(digits, sizeof digits, "dword:%08x", v);
  out.append(digits);
  out.append(line_end);
}

void AppendHexValue(std::string& out, std::size_t column, std::uint32_t type, std::string_view data,
                    std::string_view line_end) {
  static const char kDigits[] = "0123456789abcdef";
  const std::size_t form_start = out.size();
  if (type == REG_BINARY) {
    out.append("hex:");
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    out.append(prefix);
  }
  column += out.size() - form_start;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
    column += 2;
    if (i + 1 < data.size()) {
      out.push_back(',');
      ++column;
      // Tested only after a comma, so the final byte is never followed by a backslash. With hex:
      // starting at column 4 the count is 8, and 23 bytes bring it to 77 and break the line; a
      // continued line starts at 2 and holds 25.
      if (column > 76) {
        out.push_back('\\');
        out.append(line_end);
        out.append("  ");
        column = 2;
      }
    }
  }
  out.append(line_end);
}

}  // namespace tillkit::registry
