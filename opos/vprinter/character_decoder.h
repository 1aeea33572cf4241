// SPDX-License-Identifier: Apache-2.0
// Turns printed bytes into characters: single bytes through the selected code table (ESC t), byte
// pairs through GBK in double-byte mode (FS &). Conversion goes through iconv; tables are built once.
#pragma once

#include <array>
#include <map>

#include "platform/ansi_text.h"

namespace vprinter {

class CharacterDecoder {
 public:
  CharacterDecoder();
  ~CharacterDecoder();
  CharacterDecoder(const CharacterDecoder&) = delete;
  CharacterDecoder& operator=(const CharacterDecoder&) = delete;

  // Selects code table n of ESC t; false (and no change) when this printer has no such table.
  bool SelectCodeTable(int n);
  char32_t Single(unsigned char byte) const { return table_[byte]; }
  // A GBK lead byte starts a two-byte character in double-byte mode.
  static bool IsGbkLead(unsigned char byte) { return tillkit::IsGbkLeadByte(byte); }
  // The character of a GBK pair, or U+FFFD when the pair is not GBK.
  char32_t Gbk(unsigned char lead, unsigned char trail);

 private:
  std::array<char32_t, 256> table_{};
  std::map<int, std::array<char32_t, 256>> tables_;
  void* gbk_ = nullptr;  // iconv_t
};

}  // namespace vprinter
