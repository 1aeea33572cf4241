// SPDX-License-Identifier: Apache-2.0
// JSON text exactly as a browser's JSON.stringify writes it, and the text a web page signs.
//
// A page signs each request over the JSON.stringify of {call, params, timestamp}, and sends the request
// as another JSON.stringify of itself. The service only has the parsed request, so it must write that
// text again byte for byte as the browser did: the same escapes, the same number forms, the same order
// of members, no spaces. Any difference, however small, makes a good signature fail.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace printd {

// What JSON.stringify gives for the value a JSON.parse of the same text would give: strings escape only
// '"', '\\' and the controls below 0x20 (\b \f \n \r \t, the rest as \u00xx), everything else stays raw
// UTF-8; numbers as Number.prototype.toString writes them (1e+21, 1.5e-7, -0 as 0, integers beyond 2^53
// as the double they become, NaN and infinities as null); members of an object with an array-index name
// ("0" to "4294967294") come first in ascending order, as JavaScript engines enumerate them, the others
// keep their order. Binary and discarded values, which no JSON text holds, are written as null.
std::string JsStringify(const nlohmann::ordered_json& value);

// The text a page signs for a request: JSON.stringify({call, params, timestamp}) with the request's own
// members. A member the request lacks is left out, as JSON.stringify leaves out an undefined one; a
// null params stays ("params":null), as the client sends it for calls without parameters.
std::string SignedText(const nlohmann::ordered_json& request);

// SHA-256 of the bytes in lowercase hexadecimal: the text the page's signing function receives.
std::string Sha256Hex(std::string_view bytes);

}  // namespace printd
