// SPDX-License-Identifier: Apache-2.0
// Small readers of what pages send, shared by the calls, the print data and the picture items: a
// member's text, and ASCII lower case for the names the client writes in any case ("RAW", "Base64").
#pragma once

#include <nlohmann/json.hpp>

#include <cctype>
#include <string>

namespace printd {

// The member `name` of object when it is text; "" when it is missing, not text, or object is no object.
inline std::string TextField(const nlohmann::ordered_json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace printd
