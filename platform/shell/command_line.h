// SPDX-License-Identifier: Apache-2.0
// Splitting a Windows parameter string into the argument vector a started program receives, by the
// rules Windows programs parse their command line with:
//
// - arguments are separated by blanks and tabs outside double quotes;
// - a double quote starts or ends a quoted part; inside it blanks and tabs belong to the argument,
//   and two double quotes in a row stand for one literal double quote;
// - 2n backslashes before a double quote give n backslashes and the quote acts as above; 2n+1
//   backslashes before a double quote give n backslashes and a literal double quote;
// - backslashes not followed by a double quote are literal;
// - a quoted empty text ("") is an empty argument.
//
// Programs are started without a shell, so no other character has a meaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tillkit {

std::vector<std::string> SplitCommandLine(std::string_view parameters);

}  // namespace tillkit
