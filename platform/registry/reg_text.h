// SPDX-License-Identifier: Apache-2.0
// Pieces of the registry's text form shared by the hive files (regedit_format) and the registry
// scripts of the console tool (reg_file): both write values as REGEDIT4 does, "name"="text",
// dword:, hex: and hex(N): lines. They differ in line ends and in how a multi-byte character is
// kept whole, which the caller passes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillkit::registry {

inline std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of a hex digit, or -1.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits as a number; nullopt when one is not a hex digit or the number does not fit 32 bits.
std::optional<std::uint32_t> ParseHex32(std::string_view digits);

// Appends the bytes of a comma-separated list of one- or two-digit hex bytes ("00,ff,3" - a comma
// before the end is allowed); false with bad_token naming the byte that is none.
bool ParseHexByteList(std::string_view list, std::string& out, std::string_view& bad_token);

// Takes the multi-byte character that starts at s[i] (or text[i]) into out and returns how many
// bytes of s it used; 0 where s[i] is a character of its own. A quoted text or a key path keeps such
// a character whole, so its second byte never counts as a backslash or a quote.
using TakeCharacter = std::size_t (*)(std::string_view s, std::size_t i, std::string& out);

// A GBK character as a lead byte and the byte after it, as a REGEDIT4 script holds it.
std::size_t TakeGbkPair(std::string_view s, std::size_t i, std::string& out);

// Reads a quoted text starting at s[i] == '"' up to after its closing quote; \\ and \" are the only
// escapes. take may be null (every byte a character). False when the closing quote is missing.
bool ReadQuoted(std::string_view s, std::size_t& i, std::string& out, TakeCharacter take);

// Appends text in quotes with \\ and \" escaped; take as for ReadQuoted, for writing.
void AppendQuoted(std::string& out, std::string_view text, TakeCharacter take);

// Splits the path of a key line of a text form at its backslashes, keeping empty elements (the
// reader refuses them with its line); take keeps a multi-byte character whole. (SplitKeyPath in
// hive.h splits a path a program passes, dropping empty elements.)
std::vector<std::string> SplitKeyLinePath(std::string_view path, TakeCharacter take);

// A text the short "text" form can hold: bytes followed by exactly one NUL, with no NUL, CR or LF
// among them. (The hive's form also refuses a text it would have to mark; regedit_format.cpp.)
bool IsTextWithOneNul(std::string_view data);

// The data of a value line after its "=", in the forms both text forms read.
struct ValueData {
  enum Form { kText, kDelete, kDword, kHex } form = kText;
  std::string text;        // kText: the quoted text as written (no NUL added)
  std::uint32_t type = 0;  // kDword, kHex: the value's type
  std::string bytes;       // kDword: its four bytes; kHex: its bytes as written
};

// Gives the next line of the text a hex value continues on (after a backslash); false when there is
// none.
using ContinuationLine = std::function<bool(std::string_view& line)>;

// Reads the data of a value line; take as for ReadQuoted. False with error set when the data is
// wrong, or with error empty when next_line gave no line and no error should be reported (the caller
// knows why: a record torn by a crash).
bool ReadValueData(std::string_view data, TakeCharacter take, const ContinuationLine& next_line,
                   ValueData& out, std::string& error);

// The form a value is written in, the first that keeps its type and bytes: the quoted text for a
// REG_SZ whose data the caller's text form holds exactly (text_fits), dword: for a REG_DWORD of four
// bytes, else hex: or hex(N):.
enum class ValueForm { kText, kDword, kHex };
ValueForm FormOfValue(std::uint32_t type, std::string_view data, bool text_fits);

// Appends "dword:%08x" of four little-endian bytes and line_end.
void AppendDword(std::string& out, std::string_view data, std::string_view line_end);

// Appends hex: (REG_BINARY) or hex(N): and the bytes as the registry editor writes them: lines broken
// after a comma once past column 76, each continued line indented by two spaces. column is where the
// form begins on its line.
void AppendHexValue(std::string& out, std::size_t column, std::uint32_t type, std::string_view data,
                    std::string_view line_end);

}  // namespace tillkit::registry
