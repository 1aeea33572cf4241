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

# A finding stops the program at once and fails its test. Leaks count, except those inside libraries
# that are not ours (fuzz/lsan-suppressions.txt says which and why).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$top/fuzz/lsan-suppressions.txt:print_suppressions=0"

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
mkdir -p "$build/fuzz-findings"
for seeds in "$top"/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  # New inputs go to the work corpus in the build folder; the committed seeds stay as they are. One
  # allocation over 2 GB fails, as on a small machine: libcups callocs a raster line of up to 4 GB from
  # a header's figures and copes with a refusal, while such a request of the kit's own still ends the
  # run (an uncaught std::bad_alloc).
  if ! ASAN_OPTIONS="$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=2048" \
      "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$name-" "$work" "$seeds" \
      > "$build/fuzz-findings/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 60 "$build/fuzz-findings/$name.log" >&2
  fi
  grep -h "stat::number_of_executed_units" "$build/fuzz-findings/$name.log" | sed "s/^/sanitize: $name /" >&2 || true
done
if ((${#failed[@]})); then
  echo "sanitize: findings by ${failed[*]} (inputs in $build/fuzz-findings/)" >&2
  exit 1
fi
echo "sanitize: every harness ran ${seconds} s without a finding" >&2
