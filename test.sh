#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds the kit and runs every test: the unit tests
# (CTest), then the same tests under ASan and UBSan with a short run of every fuzz harness
# (scripts/sanitize.sh), then the Debian package installed into a fresh root (packaging/test_package.sh)
# and the Ansible role tillkit.pos.till installing it into another and applying a till there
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
"$top/scripts/setup.sh"
(
  cd "$top/build"
  export QT_QPA_PLATFORM=offscreen
  # Tests make their own prefixes; nothing of the machine's own state is touched.
  unset TILLKIT_PREFIX
  ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
)
((unit_only)) && exit 0
"$top/scripts/sanitize.sh"
"$top/packaging/test_package.sh"
"$top/packaging/test_fleet_role.sh"
