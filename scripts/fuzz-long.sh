#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The long fuzz run: every harness until 1,000,000 executions or FUZZ_SECONDS (1800), whichever comes
# first, as many at a time as the machine has cores (FUZZ_JOBS), each from the corpus the earlier runs
# grew. Build first with scripts/sanitize.sh (or cmake with -DTILLKIT_FUZZ=ON into build-fuzz/). Prints
# one line per harness and fails if any harness found something. Harness names as arguments run only
# those.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-1800}
runs=${FUZZ_RUNS:-1000000}
jobs=${FUZZ_JOBS:-$(nproc)}

source "$top/scripts/sanitizer-options.sh"
fuzz_harnesses "$@" |
  xargs -P "$jobs" -I {} "$top/scripts/fuzz-run.sh" {} "$seconds" "$runs"
