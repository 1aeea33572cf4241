#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up a fresh Debian 12 machine (as root), builds the kit and runs every test: the code style and
# clang-tidy (scripts/lint.sh), the unit tests (CTest) and the same tests under ASan and UBSan
# (scripts/sanitize.sh), one after another, while the Debian packages are built, checked and installed
# into a fresh root (packaging/test_package.sh) and the Ansible role tillkit.pos.till installs them
# into another and applies a till there (packaging/test_fleet_role.sh); then a short run of every fuzz
# harness (scripts/fuzz-pass.sh).
#   ./test.sh                     everything, as CI runs it
#   ./test.sh --unit [CTEST ARGS] the unit tests only (e.g. ./test.sh --unit -R Registry)
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
unit_only=0
if [[ ${1:-} == --unit ]]; then
  unit_only=1
  shift
fi
# Each phase's time, on standard error: where the time of a run goes (docs/testing.md).
phase() {  # phase NAME COMMAND...
  local name=$1 started=$SECONDS
  shift
  "$@"
  echo "test.sh: $name took $((SECONDS - started)) s" >&2
}
unit_tests() (
  cd "$top/build"
  export QT_QPA_PLATFORM=offscreen
  # Tests make their own prefixes; nothing of the machine's own state is touched.
  unset TILLKIT_PREFIX
  ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
)
phase "set-up and build" "$top/scripts/setup.sh"
if ((unit_only)); then
  phase "unit tests" unit_tests "$@"
  exit 0
fi
# build/ is current: what runs below, some of it side by side, neither configures nor builds it again.
export TILLKIT_BUILT=1
# The formatting first, alone: it takes seconds, and a file out of style fails the run at once.
phase "format" "$top/scripts/lint.sh" --format
# The package and fleet role tests wait on apt, dpkg and their roots more than they use the cores, so
# they run beside the style check, the unit tests and the sanitizer build and tests; their lines are
# shown when they end. The fuzz pass comes last, when the cores are free again: its budget is time.
package_log="$top/build/package-tests.log"
(
  phase "package test" "$top/packaging/test_package.sh"
  phase "fleet role test" "$top/packaging/test_fleet_role.sh"
) >"$package_log" 2>&1 &
package_tests=$!
package_tests_end() {  # waits for the package and fleet role tests and shows their lines; their status
  local status=0
  wait "$package_tests" || status=$?
  cat "$package_log" >&2
  return "$status"
}
# A failure elsewhere still lets them end (they unmount their roots) before test.sh does.
trap 'package_tests_end || true' EXIT
# clang-tidy over every unit of build/; units found clean before are not checked again
# (docs/testing.md).
phase "style" "$top/scripts/lint.sh" --tidy
phase "unit tests" unit_tests
phase "sanitizer build and tests" "$top/scripts/sanitize.sh" --no-fuzz
trap - EXIT
package_tests_end
phase "fuzz pass" "$top/scripts/fuzz-pass.sh"
echo "test.sh: everything passed in $SECONDS s" >&2
