// SPDX-License-Identifier: Apache-2.0
#include "platform/automation/oleauto.h"

#include <iconv.h>

#include <cerrno>

namespace {

// Converts with iconv; an input sequence that cannot be converted is replaced by `replacement` in
// the output encoding, and skipped by `step` input bytes.
std::string Convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, std::size_t step) {
  std::string out;
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buffer[512];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    out += replacement;
    const std::size_t skip = std::min(step, left);
    src += skip;
    left -= skip;
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

VARIANT VARIANT::Long(LONG value) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT VARIANT::Bool(BOOL value) {
  VARIANT v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT VARIANT::String(BSTR value) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = std::move(value);
  return v;
}
VARIANT VARIANT::LongRef(LONG* value) {
  VARIANT v;
  v.vt = VT_I4 | VT_BYREF;
  v.plVal = value;
  return v;
}
VARIANT VARIANT::StringRef(BSTR* value) {
  VARIANT v;
  v.vt = VT_BSTR | VT_BYREF;
  v.pbstrVal = value;
  return v;
}

BSTR AnsiToBstr(std::string_view ansi) {
  const std::string utf16 = Convert("UTF-16LE", "GBK", ansi, std::string_view("?\0", 2), 1);
  BSTR out;
  out.reserve(utf16.size() / 2);
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    out += static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                 static_cast<unsigned char>(utf16[i + 1]) << 8);
  }
  return out;
}

std::string BstrToAnsi(const BSTR& text) {
  std::string utf16;
  utf16.reserve(text.size() * 2);
  for (char16_t c : text) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  return Convert("GBK", "UTF-16LE", utf16, "?", 2);
}
