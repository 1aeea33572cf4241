#!/usr/bin/env bash
# The sanitizer and fuzz pass (run by .ci/run after the plain tests). Installs the Debian packages
# when missing (as root), builds the whole kit with clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer and the libFuzzer harnesses into build-fuzz/, runs every unit test there, then every
# harness of fuzz/ for FUZZ_SECONDS (60) from its seed corpus. Any finding fails the pass; a harness's
# finding is kept in build-fuzz/fuzz-findings/. docs/fuzzing.md says more.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
seconds=${FUZZ_SECONDS:-60}

"$top/scripts/setup.sh" --packages

source "$top/scripts/sanitizer-options.sh"

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLKIT_FUZZ=ON >&2
fi
cmake --build "$build" -j "$(nproc)" >&2

start=$(date +%s)
(
  cd "$build"
  export QT_QPA_PLATFORM=offscreen
  unset TILLKIT_PREFIX
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)
echo "sanitize: unit tests under ASan and UBSan passed in $(( $(date +%s) - start )) s" >&2

failed=()
for seeds in "$top"/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  "$top/scripts/fuzz-run.sh" "$name" "$seconds" | sed 's/^/sanitize: /' >&2 || failed+=("$name")
done
if ((${#failed[@]})); then
  echo "sanitize: findings by ${failed[*]} (inputs in $build/fuzz-findings/)" >&2
  exit 1
fi
echo "sanitize: every harness ran ${seconds} s without a finding" >&2
