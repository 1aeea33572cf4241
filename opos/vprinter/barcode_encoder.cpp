// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/barcode_encoder.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace vprinter {

namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// UPC/EAN check digit of the digits before it (weights 3,1,3,… from the right).
char UpcEanCheck(std::string_view digits) {
  int sum = 0, weight = 3;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, weight = 4 - weight)
    sum += (*it - '0') * weight;
  return char('0' + (10 - sum % 10) % 10);
}

// The 7-digit UPC-E message (number system + 6 digits) of an 11-digit UPC-A message, if it compresses.
std::optional<std::string> CompressUpcA(std::string_view a) {
  if (a[0] != '0' && a[0] != '1') return std::nullopt;
  const std::string_view m = a.substr(1, 5), p = a.substr(6, 5);
  std::string e;
  if ((m.substr(2) == "000" || m.substr(2) == "100" || m.substr(2) == "200") &&
      p.substr(0, 2) == "00")
    e = std::string(m.substr(0, 2)) + std::string(p.substr(2, 3)) + m[2];
  else if (m.substr(3) == "00" && p.substr(0, 3) == "000")
    e = std::string(m.substr(0, 3)) + std::string(p.substr(3, 2)) + "3";
  else if (m[4] == '0' && p.substr(0, 4) == "0000")
    e = std::string(m.substr(0, 4)) + p[4] + "4";
  else if (p.substr(0, 4) == "0000" && p[4] >= '5')
    e = std::string(m) + p[4];
  else
    return std::nullopt;
  return std::string(1, a[0]) + e;
}

// Code 128 data with code-set prefixes ({A {B {C, {S shift, {1–{4 functions, {{ a brace) to the
// characters it carries; libzint chooses its own code sets, which encode the same characters.
std::optional<std::string> Code128Content(std::string_view data, std::string& error) {
  if (data.size() < 2 || data[0] != '{' || (data[1] < 'A' || data[1] > 'C')) {
    error = "Code 128 data must begin with {A, {B or {C";
    return std::nullopt;
  }
  char set = data[1];
  std::string out;
  for (size_t i = 2; i < data.size();) {
    const unsigned char c = data[i];
    if (c == '{') {
      if (i + 1 >= data.size()) {
        error = "Code 128 data ends inside a { prefix";
        return std::nullopt;
      }
      const char f = data[i + 1];
      i += 2;
      if (f >= 'A' && f <= 'C')
        set = f;
      else if (f == '{')
        out += '{';
      else if (f == 'S' || (f >= '1' && f <= '4'))
        continue;  // shift and function codes carry no character
      else {
        error = std::string("unknown Code 128 prefix {") + f;
        return std::nullopt;
      }
    } else if (set == 'C') {
      if (c > 99) {
        error = "Code 128 code set C takes values 0-99";
        return std::nullopt;
      }
      out += char('0' + c / 10);
      out += char('0' + c % 10);
      ++i;
    } else {
      if (set == 'A' ? c > 95 : (c < 32 || c > 127)) {
        error = "byte outside Code 128 code set";
        return std::nullopt;
      }
      out += char(c);
      ++i;
    }
  }
  if (out.empty()) error = "Code 128 without data";
  return out.empty() ? std::nullopt : std::optional(out);
}

struct ZintInput {
  int zint_symbology;
  std::string data;
  std::string human_readable;
};

std::optional<ZintInput> Check(Symbology s, std::string_view data, std::string& error) {
  const auto digits_error = [&](const char* what) {
    error = what;
    return std::nullopt;
  };
  switch (s) {
    case Symbology::UpcA:
      if (!AllDigits(data) || (data.size() != 11 && data.size() != 12))
        return digits_error("UPC-A takes 11 or 12 digits");
      if (data.size() == 12 && data[11] != UpcEanCheck(data.substr(0, 11)))
        return digits_error("UPC-A check digit is wrong");
      return ZintInput{BARCODE_UPCA, std::string(data.substr(0, 11)),
                       std::string(data.substr(0, 11)) + UpcEanCheck(data.substr(0, 11))};
    case Symbology::UpcE: {
      if (!AllDigits(data)) return digits_error("UPC-E takes digits");
      std::string a;  // the UPC-A message of the symbol, to check and print
      std::string e;
      if (data.size() == 11 || data.size() == 12) {
        auto compressed = CompressUpcA(data.substr(0, 11));
        if (!compressed) return digits_error("this UPC-A message does not compress to UPC-E");
        if (data.size() == 12 && data[11] != UpcEanCheck(data.substr(0, 11)))
          return digits_error("UPC-E check digit is wrong");
        e = *compressed;
        a = std::string(data.substr(0, 11));
      } else if (data.size() >= 6 && data.size() <= 8) {
        e = data.size() == 6 ? "0" + std::string(data) : std::string(data.substr(0, 7));
        if (e[0] != '0' && e[0] != '1') return digits_error("UPC-E number system must be 0 or 1");
      } else {
        return digits_error("UPC-E takes 6, 7, 8, 11 or 12 digits");
      }
      return ZintInput{BARCODE_UPCE, e, e};  // the check digit is appended after encoding
    }
    case Symbology::Ean13:
      if (!AllDigits(data) || (data.size() != 12 && data.size() != 13))
        return digits_error("EAN-13 takes 12 or 13 digits");
      if (data.size() == 13 && data[12] != UpcEanCheck(data.substr(0, 12)))
        return digits_error("EAN-13 check digit is wrong");
      return ZintInput{BARCODE_EANX, std::string(data.substr(0, 12)),
                       std::string(data.substr(0, 12)) + UpcEanCheck(data.substr(0, 12))};
    case Symbology::Ean8:
      if (!AllDigits(data) || (data.size() != 7 && data.size() != 8))
        return digits_error("EAN-8 takes 7 or 8 digits");
      if (data.size() == 8 && data[7] != UpcEanCheck(data.substr(0, 7)))
        return digits_error("EAN-8 check digit is wrong");
      return ZintInput{BARCODE_EANX, std::string(data.substr(0, 7)),
                       std::string(data.substr(0, 7)) + UpcEanCheck(data.substr(0, 7))};
    case Symbology::Code39: {
      std::string_view body = data;
      if (body.size() >= 2 && body.front() == '*' && body.back() == '*')
        body = body.substr(1, body.size() - 2);
      if (body.empty()) return digits_error("Code 39 without data");
      if (body.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%+-./") !=
          std::string_view::npos)
        return digits_error("Code 39 takes 0-9, A-Z, space and $ % + - . /");
      return ZintInput{BARCODE_CODE39, std::string(body), "*" + std::string(body) + "*"};
    }
    case Symbology::Itf:
      if (!AllDigits(data) || data.size() % 2)
        return digits_error("ITF takes an even number of digits");
      return ZintInput{BARCODE_C25INTER, std::string(data), std::string(data)};
    case Symbology::Codabar: {
      std::string upper(data);
      for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (upper.size() < 3 || upper.front() < 'A' || upper.front() > 'D' || upper.back() < 'A' ||
          upper.back() > 'D')
        return digits_error("Codabar data must begin and end with A, B, C or D");
      return ZintInput{BARCODE_CODABAR, upper, upper};
    }
    case Symbology::Code93:
      if (data.empty()) return digits_error("Code 93 without data");
      return ZintInput{BARCODE_CODE93, std::string(data), std::string(data)};
    case Symbology::Code128: {
      auto content = Code128Content(data, error);
      if (!content) return std::nullopt;
      return ZintInput{BARCODE_CODE128, *content, *content};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Symbology> SymbologyOfCommand(int m) {
  if (m >= 65) m -= 65;
  if (m < 0 || m > 8) return std::nullopt;
  return Symbology(m);
}

const char* SymbologyName(Symbology s) {
  static const char* names[] = {"UPC-A", "UPC-E",   "EAN-13",  "EAN-8",   "Code 39",
                                "ITF",   "Codabar", "Code 93", "Code 128"};
  return names[int(s)];
}

BarcodeResult EncodeBarcode(Symbology symbology, std::string_view data) {
  BarcodeResult result;
  auto input = Check(symbology, data, result.error);
  if (!input) return result;
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = input->zint_symbology;
  symbol->input_mode = DATA_MODE;
  symbol->show_hrt = 0;
  const int rc =
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(input->data.data()),
                      int(input->data.size()));
  if (rc >= ZINT_ERROR) {
    result.error = std::string(SymbologyName(symbology)) + ": " + symbol->errtxt;
    return result;
  }
  EncodedBarcode bars;
  bars.modules.resize(size_t(symbol->width));
  for (int x = 0; x < symbol->width; ++x)
    bars.modules[x] = (symbol->encoded_data[0][x >> 3] >> (x & 7)) & 1;
  bars.human_readable = input->human_readable;
  if (symbology == Symbology::UpcE) {  // libzint knows the check digit of the expanded message
    const std::string text(reinterpret_cast<const char*>(symbol->text));
    bars.human_readable = text.size() == 8 ? text : input->human_readable;
    if (data.size() == 8 && text.size() == 8 && data[7] != text[7]) {
      result.error = "UPC-E check digit is wrong";
      return result;
    }
  }
  for (char& c : bars.human_readable)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
  result.barcode = std::move(bars);
  return result;
}

}  // namespace vprinter
