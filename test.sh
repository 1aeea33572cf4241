#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up a fresh Debian 12 machine (as root), builds the kit and runs every test: the unit tests
# (CTest), the code style and clang-tidy (scripts/lint.sh), then the same tests under ASan and UBSan
# with a short run of every fuzz harness (scripts/sanitize.sh), then the Debian packages built,
# checked and installed into a fresh root (packaging/test_package.sh) and the Ansible role
# tillkit.pos.till installing them into another and applying a till there
# (packaging/test_fleet_role.sh).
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
phase "unit tests" unit_tests "$@"
((unit_only)) && exit 0
# The formatter and clang-tidy over every unit of build/; units found clean before are not checked
# again (docs/testing.md).
phase "style" "$top/scripts/lint.sh"
phase "sanitizer build, tests and fuzz pass" "$top/scripts/sanitize.sh"
phase "package test" "$top/packaging/test_package.sh"
phase "fleet role test" "$top/packaging/test_fleet_role.sh"
echo "test.sh: everything passed in $SECONDS s" >&2
