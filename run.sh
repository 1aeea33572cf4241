#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up a fresh Debian 12 machine (as root), builds the kit and runs it on the embedded defaults.
#   ./run.sh                 a short headless demo of the kit, ending with a virtual printer's PNG pages
#   ./run.sh nerolf ARGS...  run the OPOS configuration and test tool
#   ./run.sh harvo ARGS...   run the printer driver setup program (from its own folder)
#   ./run.sh package         build the Debian packages into build/deb/ (dpkg-buildpackage)
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
dist="$top/build/dist"
# Without a display the Qt programs still run, headless.
[[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] || export QT_QPA_PLATFORM=offscreen

case "${1:-}" in
  nerolf|harvo)
    prog=$1; shift
    cd "$dist"
    exec "./$prog" "$@" ;;
  package)
    exec "$top/scripts/package.sh" ;;
  "")
    exec "$top/scripts/demo.sh" "$dist" ;;
  *)
    echo "usage: ./run.sh [nerolf|harvo ARGS...|package]" >&2
    exit 2 ;;
esac
