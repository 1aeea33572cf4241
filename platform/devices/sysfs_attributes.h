// SPDX-License-Identifier: Apache-2.0
// Reading the kernel's sysfs: attribute files and links (under TILLKIT_SYSFS, or a test's fake tree).
#pragma once

#include <optional>
#include <string>

namespace tillkit::devices {

// An attribute's text without its line end, or nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path);
// Where a link points, or nothing when the path is no link.
std::optional<std::string> ReadLink(const std::string& path);
// A number written in `base`, leading blanks allowed, nothing else after it; nothing otherwise.
std::optional<unsigned> ParseNumber(const std::optional<std::string>& text, int base);
// An attribute's number written in `base` ("04b8", " 3"); nothing when it is not one.
std::optional<unsigned> NumberAttribute(const std::string& path, int base);

}  // namespace tillkit::devices
