// SPDX-License-Identifier: Apache-2.0
// Base64 of the signatures pages send. Signing code in every server language writes the standard
// alphabet, some with line breaks every 64 or 76 characters (openssl base64, MIME encoders), some
// without the closing '='. Anything else in the text is refused rather than skipped, so that a damaged
// signature is reported as such and not as a signature that does not match.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace printd {

// The bytes, or nullopt for text with characters outside the alphabet, '=' anywhere but at the end, or
// a length no encoding has. White space (line breaks, spaces, tabs) is ignored.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace printd
