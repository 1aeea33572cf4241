// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/escape_sequence.h"

#include <cctype>

namespace opos::escpos {
namespace {

// Splits print data into tokens in one pass from left to right. Tokenize looks at the byte at its
// current position, emits a line end, a raw command, a sequence or one more character of text, and
// moves on by the bytes used. ParameterCount tells it how many bytes after a command byte belong
// to that command, so they are not printed as text. Malformed embedded data stops the pass with an
// error.
constexpr char ESC = 0x1B, FS = 0x1C, GS = 0x1D;

Token Of(Token::Kind kind) {
  Token t;
  t.kind = kind;
  return t;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The number of parameter bytes after "prefix command" for the ESC/POS commands that applications
// most often embed; -1 when unknown (the command byte alone passes through).
int ParameterCount(char prefix, char command, std::string_view rest) {
  if (prefix == ESC) {
    switch (command) {
      case '@':
      case '2':
      case 'i':
      case 'm':
      case 'S':
      case 'L':
      case 0x0C: return 0;
      case '!':
      case 'E':
      case '-':
      case 'a':
      case 'd':
      case 'J':
      case 'e':
      case 'M':
      case '{':
      case 'G':
      case '3':
      case 't':
      case 'R':
      case 'V':
      case ' ':
      case 'T':
      case 'c':
      case 'r':
      case 'U': return 1;
      case '$':
      case '\\': return 2;
      case 'p': return 3;
      case 'W': return 8;
      default: return -1;
    }
  }
  if (prefix == GS) {
    switch (command) {
      case '!':
      case 'B':
      case 'h':
      case 'w':
      case 'H':
      case 'f':
      case 'b': return 1;
      case 'L':
      case 'W':
      case '$':
      case '\\': return 2;
      // The cut takes a second parameter byte when its mode byte is 65 or more: mode 66 gives 2,
      // mode 0 gives 1. The unsigned cast keeps bytes above 127 from comparing as negative.
      case 'V': return !rest.empty() && static_cast<unsigned char>(rest[0]) >= 65 ? 2 : 1;
      default: return -1;
    }
  }
  if (prefix == FS) {
    switch (command) {
      case '&':
      case '.': return 0;
      case 'p': return 2;
      default: return -1;
    }
  }
  return -1;
}

}  // namespace

TokenizeResult Tokenize(std::string_view data) {
  TokenizeResult result;
  auto& tokens = result.tokens;
  // Extends the last token if it is text, so a run of characters becomes one token; any other
  // token in between starts a new one.
  auto text = [&](char c) {
    if (tokens.empty() || tokens.back().kind != Token::Kind::Text)
      tokens.push_back(Of(Token::Kind::Text));
    tokens.back().bytes += c;
  };
  auto raw = [&](std::string_view bytes) {
    Token t = Of(Token::Kind::Raw);
    t.bytes = bytes;
    tokens.push_back(std::move(t));
  };

  std::size_t i = 0;
  while (i < data.size()) {
    const char c = data[i];
    if (c == '\n' || c == '\r') {
      tokens.push_back(Of(Token::Kind::LineEnd));
      i += (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    // An ESC as the very last byte also lands here and is passed on alone.
    if (c == FS || c == GS || (c == ESC && (i + 1 >= data.size() || data[i + 1] != '|'))) {
      // An ESC/POS command of the application's own.
      if (i + 1 >= data.size()) {
        raw(data.substr(i, 1));
        ++i;
        continue;
      }
      const int count = ParameterCount(c, data[i + 1], data.substr(i + 2));
      // An unknown command counts as having no parameters, so just its two bytes pass raw and what
      // follows is tokenized as usual.
      const std::size_t length = 2 + static_cast<std::size_t>(count < 0 ? 0 : count);
      // A command cut off by the end of the data is sent as far as it goes; the position then
      // lands past the end and the loop stops.
      raw(data.substr(i, std::min(length, data.size() - i)));
      i += length;
      continue;
    }
    if (c != ESC) {
      text(c);
      ++i;
      continue;
    }
    // ESC '|' [!] digits letters UPPER
    std::size_t j = i + 2;
    Token t = Of(Token::Kind::Sequence);
    if (j < data.size() && data[j] == '!') {
      t.negated = true;
      ++j;
    }
    std::string digits;
    while (j < data.size() && IsDigit(data[j])) digits += data[j++];
    while (j < data.size() && IsLower(data[j])) t.name += data[j++];
    // At most 9 digits are accepted so that the number fits a 32-bit long and the conversion below
    // cannot throw.
    if (j >= data.size() || !IsUpper(data[j]) || digits.size() > 9) {
      // Not a sequence: the ESC '|' is dropped, what follows prints as text.
      i += 2;
      continue;
    }
    t.name += data[j++];
    if (!digits.empty()) t.number = std::stol(digits);
    // Embedded data: "|5E" sends the next 5 bytes as they are, even if they hold ESC or line ends.
    // Without a number the length is 0.
    if (t.name == "E" && !t.negated) {
      const std::size_t n = t.number.value_or(0);
      // Compared with the bytes left after the sequence; a length equal to that is still accepted.
      // On error the tokens gathered so far stay in the result, so callers must check the error.
      if (n > data.size() - j) {
        result.error = "embedded data of " + std::to_string(n) + " bytes runs past the end";
        return result;
      }
      raw(data.substr(j, n));
      i = j + n;
      continue;
    }
    tokens.push_back(std::move(t));
    i = j;
  }
  return result;
}

}  // namespace opos::escpos
