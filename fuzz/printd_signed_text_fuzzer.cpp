// SPDX-License-Identifier: Apache-2.0
// Requests as web pages send them to tillkit-printd: any bytes that parse as JSON are written again as
// JSON.stringify writes them (the text a signature is checked over). What is written reads back to the
// same value as JavaScript sees it (numbers as doubles, members in any order), writing it again gives
// the same text, and the signed text holds the request's call, params and timestamp and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "printd/trust/js_json.h"

namespace {

using Json = nlohmann::ordered_json;

// Equal for a JavaScript program: numbers compare as the doubles JSON.parse makes of them, members by
// name whatever their order. Without recursion, as nesting may go as deep as the input is long.
bool SameForJavaScript(const Json& first, const Json& second) {
  std::vector<std::pair<const Json*, const Json*>> pending{{&first, &second}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a->is_number() || b->is_number()) {
      if (!a->is_number() || !b->is_number() || a->get<double>() != b->get<double>()) return false;
      continue;
    }
    if (a->type() != b->type() || a->size() != b->size()) return false;
    if (a->is_object()) {
      for (const auto& [name, value] : a->items()) {
        const auto other = b->find(name);
        if (other == b->end()) return false;
        pending.emplace_back(&value, &*other);
      }
    } else if (a->is_array()) {
      for (std::size_t i = 0; i < a->size(); ++i) pending.emplace_back(&(*a)[i], &(*b)[i]);
    } else if (*a != *b) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json value = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;

  const std::string text = printd::JsStringify(value);
  const Json again = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (again.is_discarded() || !SameForJavaScript(value, again)) __builtin_trap();
  if (printd::JsStringify(again) != text) __builtin_trap();

  const std::string signed_text = printd::SignedText(value);
  const Json signed_value = Json::parse(signed_text, nullptr, /*allow_exceptions=*/false);
  if (!signed_value.is_object()) __builtin_trap();
  const char* const kSigned[] = {"call", "params", "timestamp"};
  std::size_t next = 0;
  for (const auto& [name, member] : signed_value.items()) {
    while (next < 3 && name != kSigned[next]) ++next;
    if (next == 3) __builtin_trap();  // another member, or the three out of order
    if (!value.is_object() || !value.contains(name) || !SameForJavaScript(member, value.at(name)))
      __builtin_trap();
  }
  std::size_t expected = 0;
  for (const char* name : kSigned) expected += value.is_object() && value.contains(name) ? 1 : 0;
  if (signed_value.size() != expected) __builtin_trap();
  if (printd::Sha256Hex(signed_text).size() != 64) __builtin_trap();
  return 0;
}
