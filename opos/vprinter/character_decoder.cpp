// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/character_decoder.h"

#include <iconv.h>

#include <cstring>

namespace vprinter {

namespace {

// Maps printed bytes to Unicode through iconv. Each single-byte code table is converted whole on
// first selection and cached by its number, while GBK pairs are converted one at a time through a
// handle kept open for the decoder's life. Whatever cannot be converted becomes U+FFFD.
const char* CodeTableCharset(int n) {
  switch (n) {
    case 0: return "IBM437";
    case 2: return "IBM850";
    case 3: return "IBM860";
    case 4: return "IBM863";
    case 5: return "IBM865";
    case 16: return "CP1252";
    case 17: return "IBM866";
    case 18: return "IBM852";
    case 19: return "IBM858";
    default: return nullptr;
  }
}

// One character from `in` through cd, or U+FFFD.
char32_t Convert(iconv_t cd, const char* in, size_t in_len) {
  char32_t out = 0xFFFD;
  char* src = const_cast<char*>(in);
  char* dst = reinterpret_cast<char*>(&out);
  size_t dst_len = sizeof out;
  // Resets the conversion state, so an earlier failed character cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Success needs all four output bytes written, that is, one whole UTF-32 character.
  if (iconv(cd, &src, &in_len, &dst, &dst_len) == size_t(-1) || dst_len != 0) return 0xFFFD;
  return out;
}

}  // namespace

CharacterDecoder::CharacterDecoder() {
  SelectCodeTable(0);
  iconv_t cd = iconv_open("UTF-32LE", "GBK");
  gbk_ = cd == iconv_t(-1) ? nullptr : cd;
}

CharacterDecoder::~CharacterDecoder() {
  if (gbk_) iconv_close(static_cast<iconv_t>(gbk_));
}

bool CharacterDecoder::SelectCodeTable(int n) {
  auto known = tables_.find(n);
  if (known != tables_.end()) {
    table_ = known->second;
    return true;
  }
  const char* charset = CodeTableCharset(n);
  // Failures return before table_ is touched, so the previous table stays selected.
  if (!charset) return false;
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == iconv_t(-1)) return false;
  std::array<char32_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char byte = char(b);
    // Bytes below 0x80 stand for themselves; only the upper half depends on the charset.
    table[b] = b < 0x80 ? char32_t(b) : Convert(cd, &byte, 1);
  }
  iconv_close(cd);
  table_ = tables_[n] = table;
  return true;
}

char32_t CharacterDecoder::Gbk(unsigned char lead, unsigned char trail) {
  if (!gbk_ || trail < 0x40 || trail == 0x7F || trail == 0xFF) return 0xFFFD;
  const char pair[2] = {char(lead), char(trail)};
  return Convert(static_cast<iconv_t>(gbk_), pair, 2);
}

}  // namespace vprinter
