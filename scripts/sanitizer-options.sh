# SPDX-License-Identifier: Apache-2.0
# The sanitizers' settings for the unit tests and the fuzz harnesses of build-fuzz/ (sourced by
# sanitize.sh and fuzz-run.sh). A finding stops the program at once and fails its test. Leaks count,
# except those inside libraries that are not ours (fuzz/lsan-suppressions.txt says which and why).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/fuzz/lsan-suppressions.txt:print_suppressions=0"
