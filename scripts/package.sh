#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the kit's Debian packages (debian/) with dpkg-buildpackage from a clean copy of the tree, the
# files git knows (committed or not) without anything built, into build/deb/, and prints their paths.
# setup.sh builds build/ first with the same compiler flags, so the package build takes its objects
# from the compiler cache. The version is the newest entry of debian/changelog. The package build runs
# the unit tests too, unless DEB_BUILD_OPTIONS says nocheck.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
umask 022
"$top/scripts/setup.sh"

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
out="$top/build/deb"
src="$out/tillkit-$version"
rm -rf "$out"
"$top/scripts/source-copy.sh" "$src"

# The copy's compiler flags map the same folder as build/'s do (dpkg-buildflags' file prefix map), so
# that the compiler cache finds build/'s objects for it. debhelper gives the build a HOME of its own,
# so the cache is named: the one build/ used.
export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
(cd "$src" && DEB_BUILD_PATH="$top" TILLKIT_COMPILER_LAUNCHER="$src/scripts/ccache-compile" \
  dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) || {
  tail -40 "$out/build.log" >&2
  echo "package: dpkg-buildpackage failed (the whole log: $out/build.log)" >&2
  exit 1
}
ls "$out"/*.deb
