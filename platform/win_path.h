// SPDX-License-Identifier: Apache-2.0
// Windows-style paths on the Linux file system.
//
// Backslashes become slashes; a drive-less path is relative to the current directory; "C:\" and the
// other drives are folders "drive_c" … inside the prefix. Paths are GBK text (a backslash that is the
// second byte of a GBK character is part of its name), and each component becomes the UTF-8 name the
// file system keeps (bytes that are no GBK text stay as they are). Each component that does not exist
// under its exact name is matched without regard to case, as Windows does, so "Windows NT X86" finds
// "Windows NT x86". A component that matches nothing is kept as written (a file about to be created).
// ".." takes away the name before it, as Windows resolves it, and never climbs above a drive's folder
// or the file system's root.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tillkit {
std::string TranslateWindowsPath(const std::string& windows_path);
}  // namespace tillkit

BOOL PathFileExistsA(LPCSTR pszPath);
