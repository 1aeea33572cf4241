// SPDX-License-Identifier: Apache-2.0
#include "printd/trust/origin.h"

#include <cctype>

namespace printd {
namespace {

// Brings a typed web origin to a single spelling or refuses it with a reason, so that origins can
// be compared as plain strings. NormalizeOrigin trims the text and takes it apart from the left:
// scheme, then host, then port. Later steps rely on what earlier ones have ruled out, and the
// first failure returns through Refuse. The parts that pass are put together again in lowercase,
// without a default port.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Returns nullopt so that a caller can fail in one statement; a null error drops the reason. On
// success *error is left as it was.
std::optional<std::string> Refuse(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

bool IsHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

}  // namespace

std::optional<std::string> NormalizeOrigin(std::string_view text, std::string* error) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  const std::string quoted = "\"" + std::string(text) + "\"";
  const std::string form = "; write an origin as scheme://host[:port], e.g. https://shop.example";
  if (text.empty()) return Refuse(error, "no origin given" + form);
  // Tested before the search for "://", which would refuse the word too, but only as something
  // that is not an origin.
  if (Lower(text) == "null") {
    return Refuse(
        error,
        "\"null\" is what browsers send for local files and sandboxed pages; it names no site");
  }
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos)
    return Refuse(error, quoted + " is not an origin" + form);
  const std::string scheme = Lower(text.substr(0, separator));
  if (scheme == "file") {
    return Refuse(error,
                  "pages from file:// have the origin \"null\" in browsers; it names no site");
  }
  if (scheme != "http" && scheme != "https") {
    return Refuse(error, quoted + ": only http and https pages can be allowed or denied");
  }

  std::string_view rest = text.substr(separator + 3);
  const std::size_t extra = rest.find_first_of("/?#");
  if (extra != std::string_view::npos) {
    return Refuse(error, quoted + ": an origin has no path, query or fragment; write " + scheme +
                             "://" + std::string(rest.substr(0, extra)));
  }
  if (rest.find('@') != std::string_view::npos)
    return Refuse(error, quoted + ": an origin has no user name");

  std::string host;
  std::string_view after_host;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // close counts from the opening bracket, so 1 means "[]".
    if (close == std::string_view::npos || close == 1)
      return Refuse(error, quoted + ": unfinished IPv6 address");
    for (const char c : rest.substr(1, close - 1)) {
      if (!IsIpv6Character(c))
        return Refuse(error, quoted + ": not an IPv6 address in the brackets");
    }
    // The brackets stay part of the host: [FE80::1]:8443 gives [fe80::1] and leaves :8443 for the
    // port.
    host = Lower(rest.substr(0, close + 1));
    after_host = rest.substr(close + 1);
  } else {
    const std::size_t colon = rest.find(':');
    // Without a colon this takes all of rest. An IPv6 address without brackets fails: ::1 leaves
    // an empty name, fe80::1 a bad port.
    const std::string_view name = rest.substr(0, colon);
    if (name.empty()) return Refuse(error, quoted + ": no host name");
    for (const char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        return Refuse(
            error,
            quoted + ": write an international host name in its xn-- form, as browsers send it");
      }
      if (!IsHostCharacter(c)) {
        return Refuse(error, quoted + ": a host name has only letters, digits, '-', '.' and '_'");
      }
    }
    host = Lower(name);
    after_host = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }

  std::string origin = scheme + "://" + host;
  if (after_host.empty()) return origin;
  if (after_host.front() != ':') return Refuse(error, quoted + ": unexpected text after the host");
  const std::string_view digits = after_host.substr(1);
  unsigned long port = 0;
  // Stopping above 65535 keeps a long row of digits from overflowing: port never passes 655359,
  // and what it holds is still refused below.
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) break;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  // The loop leaves 84 in port for "84a3", so the whole text is checked separately.
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits || port == 0 || port > 65535) {
    return Refuse(error, quoted + ": the port must be a number from 1 to 65535");
  }
  const unsigned long default_port = scheme == "http" ? 80 : 443;
  // Written from the number, so leading zeros vanish: :08443 becomes :8443.
  if (port != default_port) origin += ":" + std::to_string(port);
  return origin;
}

}  // namespace printd
