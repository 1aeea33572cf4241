#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Adds to each harness's committed seeds (fuzz/corpus/NAME/) the fewest inputs of its work corpus that
# reach every edge of the code the work corpus reaches and the seeds do not (libFuzzer's merge, counting
# edges alone: -use_counters=0). A fresh clone then starts its fuzz pass where the long runs got to,
# instead of from the hand-written seeds, and a harness stops after the first round unless it still
# reaches new code. The hand-written seeds stay; the added inputs are named by their SHA-1, as libFuzzer
# names them. Run after scripts/fuzz-long.sh, then commit what it added. Harness names as arguments
# refresh only those.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
cache="${TILLKIT_TEST_CACHE:-/var/cache/tillkit-test}/fuzz-corpus"
source "$top/scripts/sanitizer-options.sh"

for name in $(fuzz_harnesses "$@"); do
  seeds="$top/fuzz/corpus/$name"
  before=$(find "$seeds" -type f | wc -l)
  [[ -d "$cache/$name" ]] || { echo "fuzz seeds: $name has no work corpus in $cache" >&2; continue; }
  log="$build/fuzz-findings/$name-merge.log"
  mkdir -p "$(dirname "$log")"
  if ! ASAN_OPTIONS="$fuzz_asan_options" "$build/fuzz/${name}_fuzzer" -merge=1 -use_counters=0 "${fuzz_limits[@]}" \
    "$seeds" "$cache/$name" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "fuzz seeds: the merge of $name failed ($log)" >&2
    exit 1
  fi
  echo "fuzz seeds: $name $before -> $(find "$seeds" -type f | wc -l) inputs" >&2
done
