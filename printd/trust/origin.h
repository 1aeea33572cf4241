// SPDX-License-Identifier: Apache-2.0
// Web origins in the one form a browser sends them in its Origin header, so that a decision the
// administrator typed ("http://LocalHost:80") is found for the page that connects ("http://localhost").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace printd {

// scheme://host[:port] with the scheme http or https, scheme and host in lowercase, the scheme's own
// port (80, 443) left out; an IPv6 host in brackets. Surrounding white space is dropped. Anything else
// (a path, user name, query, another scheme, "null", a host with characters no browser sends) gives
// nullopt, with why in *error.
std::optional<std::string> NormalizeOrigin(std::string_view text, std::string* error = nullptr);

}  // namespace printd
