// SPDX-License-Identifier: Apache-2.0
// printd-render: renders the pictures and PDFs pages send, for the print service, in a process of its
// own. A crafted picture that crashes or exhausts an image library ends this process, never the
// service and its other pages' jobs; the service starts another for the next picture. It also keeps
// Qt and poppler out of the service, which stays small while no picture is printed.
//
// Requests on standard input, answers on standard output, one after the other:
//   request  one JSON line {"item": {...}, "options": {...}, "paperDots": N}  (a print data item and
//            the call's options, as the page sent them)
//   answer   one JSON line {"ok": true, "size": N} then N bytes of ESC/POS, or {"ok": false, "error": TEXT}
// It ends at the end of its input, or after a minute without a request.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "printd/picture/picture.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kIdleMs = 60 * 1000;
constexpr std::size_t kMaxRequest = std::size_t{64} * 1024 * 1024;

// The next request line; false at the end of the input, after the idle time, or for a line too long.
bool ReadLine(std::string& line) {
  static std::string pending;
  while (true) {
    const auto newline = pending.find('\n');
    if (newline != std::string::npos) {
      line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      return true;
    }
    if (pending.size() > kMaxRequest) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, kIdleMs) <= 0) return false;
    char buffer[1 << 16];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

void Answer(const Json& head, const std::string& bytes = {}) {
  const std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n" + bytes;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Nothing here throws, whatever clang-tidy's exception-escape finds in the JSON library's code: the
// request is parsed without exceptions and each value is read after a check of its kind, as
// ParsePictureItem and PictureOptionsFromJson do. (Running out of memory ends the process, as a
// crash does, and the service starts another renderer.)
int main() {  // NOLINT(bugprone-exception-escape): no throw of the library is reached, see above
  std::string line;
  while (ReadLine(line)) {
    const Json request = Json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("item") || !request.contains("paperDots") ||
        !request["paperDots"].is_number_integer()) {
      Answer({{"ok", false}, {"error", "the renderer got a request it cannot read"}});
      continue;
    }
    printd::PictureItem picture;
    std::string error;
    const Json& item = request["item"];
    if (printd::ParsePictureItem(item, picture, error) != printd::PictureItemMatch::Picture) {
      Answer({{"ok", false}, {"error", error.empty() ? "not a picture" : error}});
      continue;
    }
    printd::PictureOptions options;
    const Json item_options =
        item.is_object() && item.contains("options") ? item["options"] : Json(nullptr);
    const Json call_options = request.contains("options") ? request["options"] : Json(nullptr);
    std::string out;
    if (!printd::PictureOptionsFromJson(call_options, item_options, picture.pixel, options,
                                        error)) {
      Answer({{"ok", false}, {"error", error}});
      continue;
    }
    options.paper_dots = request["paperDots"].get<int>();
    if (!printd::PictureToEscPos(picture.bytes, picture.kind, options, out, error)) {
      Answer({{"ok", false}, {"error", error}});
      continue;
    }
    Answer({{"ok", true}, {"size", out.size()}}, out);
  }
  return 0;
}
