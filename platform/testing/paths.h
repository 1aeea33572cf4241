// SPDX-License-Identifier: Apache-2.0
// Where tests find the source tree and the ready-to-run distribution (build/dist). The build writes the
// two paths into one unit of their own (paths.cpp.in), not into the flags of every test unit: a clone
// of the tree in another folder then compiles that one unit again and takes the others from the
// compiler cache.
#pragma once

#include <string>

namespace tillkit::testing {

std::string SourceDir();
std::string DistDir();

}  // namespace tillkit::testing
