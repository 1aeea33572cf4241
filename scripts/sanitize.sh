#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The sanitizer and fuzz pass. Installs the Debian packages when missing (as root), builds the whole
# kit with clang, AddressSanitizer and UndefinedBehaviorSanitizer and the libFuzzer harnesses into
# build-fuzz/, runs every unit test there, then the short fuzz pass (scripts/fuzz-pass.sh; FUZZ_BUDGET,
# FUZZ_SECONDS). With --no-fuzz it stops after the tests (test.sh runs the fuzz pass later, on its
# own). docs/fuzzing.md says more.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
no_fuzz=0
[[ ${1:-} == --no-fuzz ]] && no_fuzz=1

"$top/scripts/setup.sh" --packages

source "$top/scripts/sanitizer-options.sh"

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLKIT_FUZZ=ON \
  -DCMAKE_C_COMPILER_LAUNCHER="$top/scripts/ccache-compile" -DCMAKE_CXX_COMPILER_LAUNCHER="$top/scripts/ccache-compile" >/dev/null
cmake --build "$build" -j "$(nproc)" >&2

start=$(date +%s)
(
  cd "$build"
  export QT_QPA_PLATFORM=offscreen
  unset TILLKIT_PREFIX
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)
echo "sanitize: unit tests under ASan and UBSan passed in $(( $(date +%s) - start )) s" >&2

((no_fuzz)) || "$top/scripts/fuzz-pass.sh"
