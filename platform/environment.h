// SPDX-License-Identifier: Apache-2.0
// The emulated machine's settings, read from the environment (see the table in the docs):
// TILLKIT_PREFIX, TILLKIT_SYSFS, TILLKIT_DEVROOT, TILLKIT_WINVER, TILLKIT_ARCH, TILLKIT_WOW64,
// TILLKIT_UILANG, TILLKIT_NETPORT. They are read at each use, so a test may point them elsewhere.
#pragma once

#include <string>

namespace tillkit {

// The value of an environment variable, or fallback when it is unset or empty.
std::string EnvOr(const char* name, const std::string& fallback);

// The machine-wide prefix that the installed package makes, shared by the members of its group.
inline constexpr const char* kSystemPrefix = "/var/lib/tillkit";

// The prefix holding the machine's state: TILLKIT_PREFIX; else the system prefix for root, and for
// every other user while that folder exists (an installed kit: one machine, one OPOS store); else
// $XDG_STATE_HOME/tillkit or ~/.local/state/tillkit.
//
// A prefix folder with the set-group-ID bit is shared by its group: the process's umask becomes 002,
// so that every file and folder the kit makes in it stays writable by the group and readable by all
// (the folder's bit already hands them its group).
std::string PrefixDir();

// The folder of the registry hives inside the prefix.
std::string RegistryDir();

}  // namespace tillkit
