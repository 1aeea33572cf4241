# SPDX-License-Identifier: Apache-2.0
# The sanitizers' settings for the unit tests and the fuzz harnesses of build-fuzz/ (sourced by
# sanitize.sh and the fuzz scripts). A finding stops the program at once and fails its
# test. Leaks count, except those inside libraries that are not ours (fuzz/lsan-suppressions.txt says
# which and why).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/fuzz/lsan-suppressions.txt:print_suppressions=0"
# The harnesses' own limits. One allocation over 2 GB fails, as on a small machine: libcups callocs a
# raster line of up to 4 GB from a header's figures and copes with a refusal, while such a request of
# the kit's own still ends the run (an uncaught std::bad_alloc). A hang of 10 s or 2 GB in use is a
# finding.
fuzz_asan_options="$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=2048"
fuzz_limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=4096)
# The harnesses, one a line: those named, else every one of fuzz/ (each has a seed folder).
fuzz_harnesses() {
  if (($#)); then
    printf '%s\n' "$@"
  else
    local seeds
    for seeds in "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"/fuzz/corpus/*/; do basename "$seeds"; done
  fi
}
