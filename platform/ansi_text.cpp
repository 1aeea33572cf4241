// SPDX-License-Identifier: Apache-2.0
#include "platform/ansi_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace tillkit {
namespace {

// A conversion descriptor opened once per thread and direction: opening one costs far more than most
// conversions.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  iconv_t cd_;
};

// One conversion with iconv; on_invalid decides what an unconvertible sequence does.
template <typename OnInvalid>
bool Convert(Converter& converter, std::string_view in, std::string& out, OnInvalid&& on_invalid) {
  if (!converter.ok()) return false;
  iconv_t cd = converter.get();
  out.clear();
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char buffer[512];
  bool ok = true;
  while (src_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut short at the end): on_invalid says how many bytes to skip.
    const std::size_t skip = on_invalid(out, static_cast<unsigned char>(*src));
    if (skip == 0) {
      ok = false;
      break;
    }
    const std::size_t n = std::min(skip, src_left);
    src += n;
    src_left -= n;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return ok;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The length of the UTF-8 character that starts with lead (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

}  // namespace

std::string AnsiToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  std::string out;
  thread_local Converter to_utf8("UTF-8", "GBK");
  if (!Convert(to_utf8, gbk, out, [](std::string& o, unsigned char) -> std::size_t {
        o.append("\xEF\xBF\xBD");
        return 1;
      })) {
    return std::string(gbk);
  }
  return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter to_gbk("GBK", "UTF-8");
  if (!Convert(to_gbk, utf8, out, [](std::string&, unsigned char) -> std::size_t { return 0; }))
    return std::nullopt;
  return out;
}

std::string Utf8ToAnsiLossy(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string out;
  thread_local Converter to_gbk("GBK", "UTF-8");
  if (!Convert(to_gbk, utf8, out, [](std::string& o, unsigned char lead) {
        o.push_back('?');
        return Utf8Length(lead);
      })) {
    return std::string(utf8);
  }
  return out;
}

std::optional<std::string> Utf8ToCharset(std::string_view utf8, const std::string& charset) {
  Converter converter(charset.c_str(), "UTF-8");
  std::string out;
  if (!Convert(converter, utf8, out, [](std::string&, unsigned char) -> std::size_t { return 0; }))
    return std::nullopt;
  return out;
}

}  // namespace tillkit
