#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The sanitizer and fuzz pass (run by test.sh after the plain tests). Installs the Debian packages
# when missing (as root), builds the whole kit with clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer and the libFuzzer harnesses into build-fuzz/, runs every unit test there, then every
# harness of fuzz/, as many at a time as the machine has cores, within FUZZ_BUDGET seconds (540) in
# all: a first round gives each harness an equal share of a third of it, the rest goes to the
# harnesses by what they found in the first (new coverage features), so the time goes where the
# harnesses still find something. FUZZ_SECONDS instead runs each harness that long. Any finding fails
# the pass; a harness's finding is kept in build-fuzz/fuzz-findings/. docs/fuzzing.md says more.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
budget=${FUZZ_BUDGET:-540}
jobs=$(nproc)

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

names=()
for seeds in "$top"/fuzz/corpus/*/; do names+=("$(basename "$seeds")"); done
round() {  # round: runs the harnesses of "NAME SECONDS" lines on stdin, as many at a time as cores
  xargs -P "$jobs" -L 1 "$top/scripts/fuzz-run.sh" 2>&1 | sed 's/^/sanitize: /' >&2 || true
}
failed=()
collect_findings() {  # adds the harnesses whose last run found something to failed
  local name
  for name in "${names[@]}"; do
    [[ " ${failed[*]} " == *" $name "* ]] && continue
    grep -q ', no finding$' "$build/fuzz-findings/$name.summary" 2>/dev/null || failed+=("$name")
  done
}
rm -f "$build"/fuzz-findings/*.summary
start=$(date +%s)
if [[ -n ${FUZZ_SECONDS:-} ]]; then
  printf '%s '"$FUZZ_SECONDS"'\n' "${names[@]}" | round
else
  first=$((budget * jobs / 3 / ${#names[@]}))
  ((first >= 5)) || first=5
  printf '%s '"$first"'\n' "${names[@]}" | round
  collect_findings
  # What each found in the first round (features gained, one more so that none gets nothing) shares
  # out the rest of the budget, at least 5 s each.
  rest=$((budget * jobs - first * ${#names[@]}))
  for name in "${names[@]}"; do
    [[ " ${failed[*]} " == *" $name "* ]] && continue
    line=$(sed -n 's/.* features \([0-9]*\) -> \([0-9]*\), .*/\1 \2/p' "$build/fuzz-findings/$name.summary")
    echo "$name ${line:-0 0}"
  done | awk -v rest="$rest" '{ gain[$1] = $3 - $2 + 1; total += gain[$1] }
    END { for (n in gain) { s = int(rest * gain[n] / total); if (s < 5) s = 5; print n, s } }' | sort | round
fi
collect_findings
if ((${#failed[@]})); then
  echo "sanitize: findings by ${failed[*]} (inputs in $build/fuzz-findings/)" >&2
  exit 1
fi
echo "sanitize: the fuzz pass ran $(($(date +%s) - start)) s without a finding" >&2
