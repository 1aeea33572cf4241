// SPDX-License-Identifier: Apache-2.0
// Pages kept as PNG files: one bit a dot, black ink on white paper.
#pragma once

#include <string>

#include "platform/print/page_image.h"

namespace tillkit::print {

// Writes the page as a one-bit greyscale PNG with its resolution. The file appears whole under its
// name or not at all (written beside it, flushed, renamed). False with `error` set on failure.
bool WritePngPage(const PageImage& page, const std::string& path, std::string& error);

}  // namespace tillkit::print
