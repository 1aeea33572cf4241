// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/queue_name.h"

#include <strings.h>

#include <algorithm>

namespace tillkit::spooler::cups {
namespace {

// Builds a queue name in three steps: characters outside the kept set collapse into single
// underscores, the result is cut to the byte limit, and a number is added until no taken name
// equals it. Bytes from 0x80 up are kept, which carries UTF-8 characters through whole.
bool Kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c >= 0x80;
}

// The text cut to at most `bytes`, never inside a UTF-8 character.
std::string CutAt(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
  // character's lead byte: 50 three-byte characters cut at 127 end at 126.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

bool Taken(const std::string& name, const std::vector<std::string>& taken) {
  return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) {
    return ::strcasecmp(t.c_str(), name.c_str()) == 0;
  });
}

}  // namespace

std::string QueueNameFor(std::string_view printer_name, const std::vector<std::string>& taken) {
  std::string base;
  for (char c : printer_name) {
    if (Kept(static_cast<unsigned char>(c))) {
      base += c;
    } else if (!base.empty() && base.back() != '_') {
      base += '_';
    }
  }
  while (!base.empty() && base.back() == '_') base.pop_back();
  if (base.empty()) base = "printer";
  base = CutAt(base, kMaxQueueNameBytes);
  std::string name = base;
  for (int n = 2; Taken(name, taken); ++n) {
    const std::string suffix = "_" + std::to_string(n);
    // Starts again from base, so suffixes do not pile up, and leaves room for the suffix: "_2"
    // cuts base to 125 bytes.
    name = CutAt(base, kMaxQueueNameBytes - suffix.size()) + suffix;
  }
  return name;
}

}  // namespace tillkit::spooler::cups
