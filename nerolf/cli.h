// SPDX-License-Identifier: Apache-2.0
// The headless commands of nerolf: list, add, configure and remove entries of the OPOS store, and
// print a sample of the test dialog on a device, for
// provisioning scripts and people at a terminal. Every message the window would show in a box is
// printed on a line of its own (UTF-8); the exit status is 0 on success, 1 when the operation was
// refused or failed, 2 for a usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nerolf {

// True when args[0] names a command of RunCommand.
bool IsCommand(const std::string& word);

// Runs one command (args without the program name) after the program's start-up on the store.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace nerolf
