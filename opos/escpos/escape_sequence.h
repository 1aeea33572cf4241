// SPDX-License-Identifier: Apache-2.0
// The data of PrintNormal split into text, line ends, UnifiedPOS escape sequences and raw commands.
//
// A UnifiedPOS sequence is ESC '|', an optional '!' (switch off), decimal digits, lower-case letters
// and one upper-case letter that ends it: "|2uC" is number 2, name "uC"; "|!bC" is negated "bC";
// "|N" is name "N" without a number. ESC '|' '#' 'E' n embeds the n following bytes unchanged.
// An ESC that does not start such a sequence passes through with the parameter bytes of the
// ESC/POS command it starts (for the common commands), so that an application's own printer
// commands are not taken for text. CR LF and a lone CR end a line like LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace opos::escpos {

struct Token {
  enum class Kind { Text, LineEnd, Sequence, Raw };
  Kind kind = Kind::Text;
  std::string bytes;           // Text: the characters; Raw: the bytes to send as they are
  std::string name;            // Sequence: lower-case letters and the final upper-case letter
  std::optional<long> number;  // Sequence: the digits, when there are any
  bool negated = false;        // Sequence: '!' after the bar
};

struct TokenizeResult {
  std::vector<Token> tokens;
  std::string error;  // not empty: the data is malformed (an embedded-data length beyond the end)
};

TokenizeResult Tokenize(std::string_view data);

}  // namespace opos::escpos
