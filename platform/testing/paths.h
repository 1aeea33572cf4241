// SPDX-License-Identifier: Apache-2.0
// Where tests find the source tree and the ready-to-run distribution (set by the build).
#pragma once

#include <string>

namespace tillkit::testing {

inline std::string SourceDir() { return TILLKIT_SOURCE_DIR; }
inline std::string DistDir() { return TILLKIT_DIST_DIR; }

}  // namespace tillkit::testing
