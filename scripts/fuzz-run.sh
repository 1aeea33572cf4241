#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs one harness of fuzz/ from build-fuzz/ (built by scripts/sanitize.sh) and prints its number of
# executions and how many coverage features it reached, before and after. Usage: fuzz-run.sh NAME
# SECONDS [RUNS]: stops after SECONDS or RUNS executions, whichever comes first. New inputs go to the
# work corpus, kept outside the tree so that each run goes on from the last (TILLKIT_TEST_CACHE,
# /var/cache/tillkit-test/fuzz-corpus/NAME/, else build-fuzz/fuzz-corpus/NAME/; the committed seeds
# stay as they are); a finding is kept as build-fuzz/fuzz-findings/NAME-crash-… (or -timeout-, -oom-)
# with the harness's output in build-fuzz/fuzz-findings/NAME.log, and the exit status is not 0.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
name=$1 seconds=$2 runs=${3:--1}
seeds="$top/fuzz/corpus/$name"
work="${TILLKIT_TEST_CACHE:-/var/cache/tillkit-test}/fuzz-corpus/$name"
findings="$build/fuzz-findings"
# Without the right to write there (not root), in the build folder.
mkdir -p "$work" 2>/dev/null || { work="$build/fuzz-corpus/$name"; mkdir -p "$work"; }
mkdir -p "$findings"

source "$top/scripts/sanitizer-options.sh"

status=0
ASAN_OPTIONS="$fuzz_asan_options" "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -runs="$runs" \
  "${fuzz_limits[@]}" -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work" "$seeds" \
  > "$findings/$name.log" 2>&1 || status=$?
if ((status)); then
  tail -n 60 "$findings/$name.log" >&2
fi
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/$name.log" | tail -n 1)
elapsed=$(sed -n 's/^stat::.*//; s/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$findings/$name.log" | tail -n 1)
# Coverage when the corpus was loaded and at the end: what the run found. Edges ("cov") are the
# places of the code reached; features ("ft") count edges by how often a run passes them too.
coverage() {  # coverage FIELD: its value when the corpus was loaded and its last value
  sed -n "s/^#[0-9]*[[:space:]]*INITED.* $1: \([0-9]*\).*/\1/p" "$findings/$name.log" | head -n 1
  sed -n "s/^#[0-9]*[[:space:]].* $1: \([0-9]*\).*/\1/p" "$findings/$name.log" | tail -n 1
}
mapfile -t features < <(coverage ft)
mapfile -t edges < <(coverage cov)
echo "$name ${executions:-?} executions in ${elapsed:-?} s, features ${features[0]:-0} -> ${features[1]:-0}," \
  "edges ${edges[0]:-0} -> ${edges[1]:-0}, $( ((status)) && echo "failed (exit $status; $findings/$name.log)" || echo "no finding")" |
  tee "$findings/$name.summary"
exit "$status"
