// SPDX-License-Identifier: Apache-2.0
// Registry names compare without regard to case, as Windows compares them, over text in the layer's
// ANSI code page (GBK). Only single-byte letters fold: the second byte of a GBK character may fall in
// the ASCII letter range and must keep its value.
#pragma once

#include <string>
#include <string_view>

#include "platform/ansi_text.h"

namespace tillkit::registry {

// The name with every single-byte letter in upper case; double-byte characters unchanged.
std::string FoldName(std::string_view name);

// Equality without regard to case (same rule as FoldName).
bool NamesEqual(std::string_view a, std::string_view b);

// Orders an already folded name against a name as written, folding it on the way (no copy):
// negative, zero or positive as folded sorts before, equal to or after FoldName(raw).
int CompareFolded(std::string_view folded, std::string_view raw);

// The layer's test for the lead byte of a GBK character, under the name registry code has used.
using tillkit::IsGbkLeadByte;

}  // namespace tillkit::registry
