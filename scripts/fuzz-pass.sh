#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The short fuzz pass (run by scripts/sanitize.sh and test.sh after the sanitizer build): every harness
# of fuzz/ from build-fuzz/, as many at a time as the machine has cores, within FUZZ_BUDGET seconds
# (540). A first round gives each harness an equal share of a third of the budget. After it, a harness
# gets another slice (a minute at most) only while its last run reached code it had not reached before
# (two new edges or more); one whose coverage stands still is done. So a fresh machine, where every
# harness keeps finding code, spends the whole budget, and a machine whose work corpora already cover
# the readers stops once they show it. FUZZ_SECONDS instead runs each harness that long. Any finding
# fails the pass; a harness's finding is kept in build-fuzz/fuzz-findings/. docs/fuzzing.md says more.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
budget=${FUZZ_BUDGET:-540}
jobs=$(nproc)
longest_slice=60

source "$top/scripts/sanitizer-options.sh"
mapfile -t names < <(fuzz_harnesses)
summary() { cat "$build/fuzz-findings/$1.summary" 2>/dev/null || true; }
failed=()
round() {  # round SECONDS NAME...: runs each harness SECONDS, as many at a time as cores; adds those
  local seconds=$1 name  # that found something to failed
  shift
  printf "%s $seconds\n" "$@" | xargs -P "$jobs" -L 1 "$top/scripts/fuzz-run.sh" 2>&1 | sed 's/^/fuzz pass: /' >&2 || true
  for name in "$@"; do
    [[ $(summary "$name") == *', no finding' ]] || failed+=("$name")
  done
}
rm -f "$build"/fuzz-findings/*.summary
start=$SECONDS
if [[ -n ${FUZZ_SECONDS:-} ]]; then
  round "$FUZZ_SECONDS" "${names[@]}"
else
  first=$((budget * jobs / 3 / ${#names[@]}))
  ((first >= 5)) || first=5
  round "$first" "${names[@]}"
  while :; do
    growing=()
    for name in "${names[@]}"; do
      [[ " ${failed[*]} " == *" $name "* ]] && continue
      # "edges BEFORE -> AFTER" of fuzz-run.sh's line (none read: no growth).
      read -r before after < <(summary "$name" | sed -n 's/.* edges \([0-9]*\) -> \([0-9]*\),.*/\1 \2/p') || true
      # One edge comes and goes between two loads of the same corpus (code that runs only now and
      # then, such as a timeout's path), so new code is two edges or more.
      ((after >= before + 2)) && growing+=("$name")
    done
    left=$((budget - (SECONDS - start)))
    ((${#growing[@]} && left >= 5)) || break
    # The time left shared by the harnesses still reaching new code, as whole waves of the cores.
    waves=$(((${#growing[@]} + jobs - 1) / jobs))
    slice=$((left / waves))
    ((slice <= longest_slice)) || slice=$longest_slice
    ((slice >= 5)) || slice=5
    round "$slice" "${growing[@]}"
  done
fi
if ((${#failed[@]})); then
  echo "fuzz pass: findings by ${failed[*]} (inputs in $build/fuzz-findings/)" >&2
  exit 1
fi
echo "fuzz pass: ran $((SECONDS - start)) s without a finding" >&2
