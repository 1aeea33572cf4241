// SPDX-License-Identifier: Apache-2.0
// `nerolf apply FILE [--check] [--diff] [--exclusive] [--json]`: makes the OPOS store hold the entries a
// till description names (till_description.h), in one registry transaction: entries are added,
// changed (port, baud, parity, optional values), replaced (another class, or a port of another kind,
// which the store keeps as a new entry) and removed, each by the store operation nerolf's other
// commands use, with its checks. Entries the description does not name stay, unless --exclusive.
// Any refusal drops the whole transaction: the store is as before. --check makes the same decisions
// and drops them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nerolf {

// args[0] is "apply". Returns the exit status (0 changed or nothing to change, 1 refused, 2 usage).
int RunApply(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace nerolf
