// SPDX-License-Identifier: Apache-2.0
#include "printd/trust/js_json.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace printd {
namespace {

using Json = nlohmann::ordered_json;
using Member = Json::object_t::value_type;

// Writes parsed JSON back as the text JavaScript would produce, and hashes bytes to hexadecimal.
// JsStringify hands a value to AppendValue, which walks it with a stack of its own and passes
// strings, integers and doubles to the matching Append function; EnumerationOrder settles the
// order of an object's members before the first is written. SignedText builds an object from three
// members of a request through the same functions, so both texts follow the same rules. The output
// grows in one string, and no state outlives a call.
constexpr char kHex[] = "0123456789abcdef";

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative, fall under the c < 0x20
    // test and index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;  // DEL, U+2028, U+2029 and all other characters stay as they are
        }
    }
  }
  out += '"';
}

// Number::toString: the shortest digits that read back as the same double, placed by the size of the
// decimal exponent. std::to_chars gives the same shortest digits; only the layout differs.
void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {  // also -0
    out += '0';
    return;
  }
  // The longest text here has 24 characters (sign, 17 digits, point, 'e', sign, three exponent
  // digits), so the call cannot run out of room.
  char buffer[40];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));  // [-]d[.ddd]e±dd
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e_at = text.find('e');
  std::string digits(1, text[0]);
  // With a single digit, as in 5e-07, the 'e' stands at 1 and there is no point to skip; 1.5e-07
  // gives the digits "15".
  if (e_at > 1) digits.append(text.substr(2, e_at - 2));
  std::string_view exponent_text = text.substr(e_at + 1);
  const bool negative_exponent = exponent_text.front() == '-';
  // The sign must go first because std::from_chars does not accept a leading '+'.
  exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  // The value is 0.digits × 10^n, with k digits.
  const int k = static_cast<int>(digits.size());
  // 1.5e-07 has k = 2 and n = -6, which misses the plain forms below and ends as 1.5e-7.
  const int n = exponent + 1;
  // A whole number: 1.797517e12 has k = 7 and n = 13, so six zeros follow its digits, giving
  // 1797517000000.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 12.5 has the digits "125" and n = 2.
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    // 0.00015 has the digits "15" and n = -3, so three zeros go in front.
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
}

// Integers up to 2^53 are exact doubles, written with all their digits; larger ones become the nearest
// double first, as JSON.parse makes them.
template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  constexpr Integer kExact = Integer{1} << 53;
  bool exact = value <= kExact;
  // For an unsigned type -kExact would wrap round to a huge number and nearly every value would
  // fail the test, so only signed types take it.
  if constexpr (std::is_signed_v<Integer>) exact = exact && -kExact <= value;
  if (exact) {
    out += std::to_string(value);
  } else {
    // 9007199254740993 (2^53 + 1) has no double of its own and comes out as 9007199254740992.
    AppendNumber(out, static_cast<double>(value));
  }
}

// "0" to "4294967294" without leading zeros: the names an engine keeps as array indices.
std::optional<std::uint32_t> ArrayIndex(const std::string& name) {
  // Ten digits is the length of the largest index, and the cap also keeps the sum below from
  // overflowing 64 bits. "0" passes, while "01" stays an ordinary name.
  if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 4294967294u) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Index names are sorted by number and the rest follow in their own order: b, 10, 2, a becomes 2,
// 10, b, a. The result points into object, which must stay alive and unchanged while it is used.
std::vector<const Member*> EnumerationOrder(const Json::object_t& object) {
  std::vector<std::pair<std::uint32_t, const Member*>> indexed;
  std::vector<const Member*> order;
  order.reserve(object.size());
  for (const Member& member : object) {
    if (const auto index = ArrayIndex(member.first)) {
      indexed.emplace_back(*index, &member);
    } else {
      order.push_back(&member);
    }
  }
  if (indexed.empty()) return order;
  std::stable_sort(indexed.begin(), indexed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Member*> result;
  result.reserve(object.size());
  for (const auto& entry : indexed) result.push_back(entry.second);
  result.insert(result.end(), order.begin(), order.end());
  return result;
}

// Without recursion: a request is text from a web page, and its nesting must not decide how deep the
// service's stack goes.
void AppendValue(std::string& out, const Json& root) {
  struct Frame {
    const Json* node;
    std::vector<const Member*> members;  // of an object, in the order written
    // The child to write next; above 0 it also means that a comma is due.
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  // Finishes a plain value at once. For an object or array it writes only the opening bracket and
  // pushes a frame; the loop below writes the children and the closing bracket.
  const auto begin = [&](const Json& value) {
    switch (value.type()) {
      case Json::value_t::object:
        out += '{';
        stack.push_back({&value, EnumerationOrder(value.get_ref<const Json::object_t&>())});
        break;
      case Json::value_t::array:
        out += '[';
        stack.push_back({&value, {}});
        break;
      case Json::value_t::string: AppendString(out, value.get_ref<const std::string&>()); break;
      case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer: AppendInteger(out, value.get<std::int64_t>()); break;
      case Json::value_t::number_unsigned: AppendInteger(out, value.get<std::uint64_t>()); break;
      case Json::value_t::number_float: AppendNumber(out, value.get<double>()); break;
      case Json::value_t::null:
      case Json::value_t::binary:
      case Json::value_t::discarded: out += "null"; break;
    }
  };
  begin(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.node->is_object()) {
      if (frame.next == frame.members.size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (frame.next > 0) out += ',';
      const Member& member = *frame.members[frame.next++];
      AppendString(out, member.first);
      out += ':';
      begin(member.second);  // may grow the stack: frame is not used after this
    } else {
      const auto& elements = frame.node->get_ref<const Json::array_t&>();
      if (frame.next == elements.size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (frame.next > 0) out += ',';
      // The index moves on before begin runs, so a push that relocates the frames cannot lose the
      // step. elements refers to the tree, not to the frame, and stays valid.
      begin(elements[frame.next++]);
    }
  }
}

}  // namespace

std::string JsStringify(const nlohmann::ordered_json& value) {
  std::string out;
  AppendValue(out, value);
  return out;
}

// The fixed list of names sets the order, whatever order the request has. A request that is no
// object gives "{}".
std::string SignedText(const nlohmann::ordered_json& request) {
  std::string out = "{";
  if (request.is_object()) {
    for (const char* name : {"call", "params", "timestamp"}) {
      const auto found = request.find(name);
      if (found == request.end()) continue;
      // Only the brace is there until a member has been written, so this also holds when call is
      // missing.
      if (out.size() > 1) out += ',';
      AppendString(out, name);
      out += ':';
      AppendValue(out, *found);
    }
  }
  out += '}';
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed hash ends the process, so no caller ever gets a partial or empty digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    std::abort();
  std::string hex;
  hex.reserve(std::size_t{2} * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace printd
