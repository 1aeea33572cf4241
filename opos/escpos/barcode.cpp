// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/barcode.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace opos::escpos {
namespace {

// Turns a barcode request into the ESC/POS bytes that print it, together with the size it takes on
// paper. EncodeBarcode checks the request and calls Prepare, which hands the data to the routine
// for its symbology. That routine validates the data and returns a Prepared holding the command
// number, the bytes for the printer and the width in modules, or an error text. EncodeBarcode then
// fits the module width to the line and writes the settings ahead of GS k. The module counts must
// agree with what the printer draws, since the fit and the reported width rest on them.
constexpr char GS = 0x1D;
constexpr int kTextHeight = 30;  // font A and its gap to the bars

// True for an empty string as well, so callers check the length themselves.
bool AllDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The check digit of UPC and EAN: weights 3 and 1 from the right.
char CheckDigit(const std::string& digits) {
  // Expects digits without the check digit. For 03600029145 the digits weighted 3 add up to 14 and
  // the others to 16, so the sum is 3 * 14 + 16 = 58 and the check digit is 2.
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int d = digits[digits.size() - 1 - i] - '0';
    sum += (i % 2 == 0) ? 3 * d : d;
  }
  // The outer % 10 turns 10 into 0 when the sum is a multiple of ten.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// An empty error means that the data was accepted; the other fields count only then.
struct Prepared {
  int command = 0;   // m of GS k m n d1..dn
  std::string data;  // what the printer gets
  int modules = 0;   // width of the bars in modules
  std::string error;
};

// Leaves modules at 0, so a caller must look at error before dividing by it.
Prepared Refuse(std::string why) {
  Prepared p;
  p.error = std::move(why);
  return p;
}

// UPC-A and EAN: `body` digits plus an optional check digit that must be right.
Prepared FixedLength(int command, const std::string& data, std::size_t body, int modules,
                     const char* name) {
  // The length test also guarantees that back() and substr() below have digits to work on.
  if (!AllDigits(data) || (data.size() != body && data.size() != body + 1)) {
    return Refuse(std::string(name) + " takes " + std::to_string(body) + " or " +
                  std::to_string(body + 1) + " digits");
  }
  if (data.size() == body + 1 && data.back() != CheckDigit(data.substr(0, body))) {
    return Refuse(std::string(name) + " check digit is wrong (it would be " +
                  CheckDigit(data.substr(0, body)) + ")");
  }
  // The data goes out as given; without a check digit the printer adds its own.
  return {command, data, modules, {}};
}

// The UPC-A form (number system, 10 digits) of a UPC-E message, or nothing when it has no UPC-E form.
std::optional<std::string> UpcAFromUpcE(const std::string& e6, char system) {
  const std::string m = e6.substr(0, 5);
  std::string a;
  // The sixth digit tells where the zeros were dropped. 425261 ends in 1, so it becomes 42 + 1 +
  // 0000 + 526, and with number system 0 the result is 04210000526. Each branch yields a value,
  // which is why UpcE dereferences the result unchecked.
  switch (e6[5]) {
    case '0':
    case '1':
    case '2': a = m.substr(0, 2) + e6[5] + "0000" + m.substr(2, 3); break;
    case '3': a = m.substr(0, 3) + "00000" + m.substr(3, 2); break;
    case '4': a = m.substr(0, 4) + "00000" + m.substr(4, 1); break;
    default: a = m + "0000" + e6[5]; break;
  }
  return std::string(1, system) + a;
}

// Whether an 11-digit UPC-A message (number system 0 or 1) can be written as UPC-E.
bool CompressibleUpcA(const std::string& a11) {
  if (a11[0] != '0' && a11[0] != '1') return false;
  // The inverse of the rules in UpcAFromUpcE: the more zeros end the maker number, the more item
  // digits may be used. 04210000526 has maker 42100 and item 00526, which passes the first test.
  const std::string maker = a11.substr(1, 5), item = a11.substr(6, 5);
  if (maker.substr(2) == "000" || maker.substr(2) == "100" || maker.substr(2) == "200")
    return item.substr(0, 2) == "00";
  // Reached with a third maker digit of 3 to 9, as 0, 1 and 2 have returned above.
  if (maker.substr(3) == "00") return item.substr(0, 3) == "000";
  if (maker[4] == '0') return item.substr(0, 4) == "0000";
  // With no zero to drop from the maker, the item digit itself comes last in UPC-E, where 0 to 4
  // already select the other patterns.
  return item.substr(0, 4) == "0000" && item[4] >= '5';
}

Prepared UpcE(const std::string& data) {
  if (!AllDigits(data)) return Refuse("UPC-E takes digits");
  std::string a11;
  if (data.size() == 6 || data.size() == 7 || data.size() == 8) {
    // UPC-E form: [number system] six digits [check digit].
    const char system = data.size() == 6 ? '0' : data[0];
    if (system != '0' && system != '1') return Refuse("UPC-E number system must be 0 or 1");
    // Skips the number system digit when there is one; six digits alone start at 0.
    a11 = *UpcAFromUpcE(data.substr(data.size() == 6 ? 0 : 1, 6), system);
    // The check digit is that of the UPC-A form: 04252614 expands to 04210000526, whose check
    // digit is 4.
    if (data.size() == 8 && data[7] != CheckDigit(a11)) return Refuse("UPC-E check digit is wrong");
  } else if (data.size() == 11 || data.size() == 12) {
    a11 = data.substr(0, 11);
    if (data.size() == 12 && data[11] != CheckDigit(a11))
      return Refuse("UPC-A check digit of the UPC-E message is wrong");
    if (!CompressibleUpcA(a11)) return Refuse("the UPC-A message " + a11 + " has no UPC-E form");
  } else {
    return Refuse("UPC-E takes 6, 7 or 8 digits, or a compressible UPC-A message of 11 or 12");
  }
  // Printers of every age take the UPC-A form and print it as UPC-E.
  return {66, a11, 51, {}};
}

Prepared Code39(std::string data) {
  for (char& c : data) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Stars given by the caller stay in the data sent but are left out of the check and the count,
  // so AB and *AB* both take 16 * (2 + 2) = 64 modules.
  std::string inner = data;
  if (inner.size() >= 2 && inner.front() == '*' && inner.back() == '*')
    inner = inner.substr(1, inner.size() - 2);
  if (inner.empty()) return Refuse("Code 39 has no data");
  for (char c : inner) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z') ||
          std::string(" -.$/+%").find(c) != std::string::npos)) {
      return Refuse(std::string("Code 39 cannot hold '") + c + "'");
    }
  }
  // 16 modules a character (wide = 3 narrow, with the gap), plus the start and stop characters.
  return {69, data, 16 * static_cast<int>(inner.size() + 2), {}};
}

Prepared Itf(const std::string& data) {
  // Digits are coded in pairs, one in the bars and one in the spaces between them.
  if (data.empty() || !AllDigits(data) || data.size() % 2 != 0)
    return Refuse("ITF takes an even number of digits");
  // 4 modules for the start, 9 a digit with wide bars of 3, and 5 for the stop: 14 digits take 4 +
  // 126 + 5 = 135.
  return {70, data, 4 + 9 * static_cast<int>(data.size()) + 5, {}};
}

Prepared Codabar(std::string data) {
  for (char& c : data) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto is_guard = [](char c) { return c >= 'A' && c <= 'D'; };
  // At least 3 characters, so there is something between the two guards.
  if (data.size() < 3 || !is_guard(data.front()) || !is_guard(data.back())) {
    return Refuse("Codabar begins and ends with A, B, C or D");
  }
  int modules = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    const bool inner = i > 0 && i + 1 < data.size();
    if (inner && !(std::isdigit(static_cast<unsigned char>(c)) ||
                   std::string("-$:/.+").find(c) != std::string::npos)) {
      return Refuse(std::string("Codabar cannot hold '") + c + "' inside");
    }
    // Characters with two wide elements take 12 modules with their gap, those with three take 14,
    // the guards included: A12B takes 14 + 12 + 12 + 14 = 52.
    modules += (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '$') ? 12 : 14;
  }
  return {71, data, modules, {}};
}

Prepared Code93(const std::string& data) {
  if (data.empty()) return Refuse("Code 93 has no data");
  int symbols = 0;
  for (char c : data) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 127) return Refuse("Code 93 holds ASCII only");
    const bool basic = std::isdigit(u) || (u >= 'A' && u <= 'Z') ||
                       std::string(" -.$/+%").find(c) != std::string::npos;
    // Other ASCII characters, such as lower-case letters, are coded as a shift and a second
    // symbol.
    symbols += basic ? 1 : 2;
  }
  // The 4 extra symbols are the start, two check characters and the stop, followed by a closing
  // bar of 1 module.
  return {72, data, 9 * (symbols + 4) + 1, {}};
}

Prepared Code128(std::string data) {
  if (data.size() < 2 || data[0] != '{' || (data[1] != 'A' && data[1] != 'B' && data[1] != 'C')) {
    data = "{B" + data;  // plain text: code set B
  }
  // Set before the first data byte is tested, because the data now begins with {A, {B or {C.
  char set = 0;
  int symbols = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '{') {
      if (i + 1 >= data.size()) return Refuse("Code 128 data ends in '{'");
      const char f = data[++i];
      // A code set choice costs a symbol like the functions do, the first being the start
      // character; {{ stands for one literal brace.
      if (f == 'A' || f == 'B' || f == 'C')
        set = f;
      else if (f != 'S' && f != '1' && f != '2' && f != '3' && f != '4' && f != '{') {
        return Refuse(std::string("Code 128 has no function {") + f);
      }
      ++symbols;
      continue;
    }
    // In code set C one byte from 0 to 99 stands for a pair of digits, not for an ASCII digit.
    const bool fits = set == 'A' ? c <= 95 : set == 'B' ? (c >= 32 && c <= 127) : c <= 99;
    if (!fits)
      return Refuse(std::string("Code 128 code set ") + set + " cannot hold the byte " +
                    std::to_string(c));
    ++symbols;
  }
  // The check symbol adds 11 modules and the stop 13: ABC becomes {BABC, 4 symbols, and takes 44 +
  // 24 = 68.
  return {73, data, 11 * symbols + 11 + 13, {}};
}

Prepared Prepare(Long symbology, const std::string& data) {
  // Commands 65 to 73 belong to the form of GS k that sends a length byte before the data.
  switch (symbology) {
    case PTR_BCS_UPCA: return FixedLength(65, data, 11, 95, "UPC-A");
    case PTR_BCS_UPCE: return UpcE(data);
    case PTR_BCS_EAN13: return FixedLength(67, data, 12, 95, "EAN-13");
    case PTR_BCS_EAN8: return FixedLength(68, data, 7, 67, "EAN-8");
    case PTR_BCS_Code39: return Code39(data);
    case PTR_BCS_ITF: return Itf(data);
    case PTR_BCS_Codabar: return Codabar(data);
    case PTR_BCS_Code93: return Code93(data);
    case PTR_BCS_Code128: return Code128(data);
    default: return Refuse("symbology " + std::to_string(symbology) + " is not printed");
  }
}

}  // namespace

Barcode EncodeBarcode(const BarcodeRequest& request) {
  Barcode out;
  // The command is filled in at the very end, so a refusal returns it empty.
  auto refuse = [&](std::string why) {
    out.status = Status::Error(OPOS_E_ILLEGAL);
    out.error = std::move(why);
    return out;
  };
  int hri;
  switch (request.text_position) {
    case PTR_BC_TEXT_NONE: hri = 0; break;
    case PTR_BC_TEXT_ABOVE: hri = 1; break;
    case PTR_BC_TEXT_BELOW: hri = 2; break;
    default:
      return refuse("text position " + std::to_string(request.text_position) + " is unknown");
  }
  if (request.height_dots <= 0) return refuse("the barcode height must be above 0");
  if (request.width_dots <= 0) return refuse("the barcode width must be above 0");
  const Prepared p = Prepare(request.symbology, request.data);
  if (!p.error.empty()) return refuse(p.error);
  // The length travels in a single byte of GS k.
  if (p.data.size() > 255) return refuse("barcode data longer than 255 bytes");
  // The widest whole module within the requested width: 400 dots for the 95 modules of EAN-13 give
  // 4. A request too narrow is raised to kMinModule and may print wider than asked; the line width
  // is the limit that refuses.
  const int module = std::clamp(request.width_dots / p.modules, kMinModule, kMaxModule);
  if (p.modules * module > request.available_dots) {
    return refuse("the barcode needs " + std::to_string(p.modules * kMinModule) +
                  " dots, the line has " + std::to_string(request.available_dots));
  }
  // GS h takes one byte, so taller requests are cut to 255 dots.
  const int height = std::min(request.height_dots, 255);
  // The settings come first because GS k prints at once with those in force.
  out.command = {GS,
                 'h',
                 static_cast<char>(height),
                 GS,
                 'w',
                 static_cast<char>(module),
                 GS,
                 'H',
                 static_cast<char>(hri),
                 GS,
                 'f',
                 '\0',
                 GS,
                 'k',
                 static_cast<char>(p.command),
                 static_cast<char>(p.data.size())};
  out.command += p.data;
  out.width_dots = p.modules * module;
  // The text adds the same height above or below: 300 dots requested with text are reported as 255
  // + 30 = 285.
  out.height_dots = height + (hri ? kTextHeight : 0);
  return out;
}

}  // namespace opos::escpos
