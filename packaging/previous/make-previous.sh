#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The previous release of the kit, tillkit 1.0.0, for the package test's upgrade: one package holding
# every file the packages hold now, with that release's control data and maintainer scripts (the
# files beside this script, as they were). Its dependencies are what the packages depend on today
# outside the kit (none of the kit's own packages, whose files it holds).
#   make-previous.sh CONTENTS OUTPUT.deb PACKAGE.deb...
# CONTENTS is the packages' files, unpacked together.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
contents=$1 output=$2
shift 2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -a "$contents/." "$stage/"
# What the kit added since: the C library, its development files and the Python module.
rm -rf "$stage/usr/include" "$stage/usr/lib/python3" "$stage"/usr/lib/*-linux-gnu*
# It was one package: one documentation folder.
find "$stage/usr/share/doc" -mindepth 1 -maxdepth 1 -not -name tillkit -exec rm -rf {} +
mkdir -p "$stage/DEBIAN"
depends=$(for deb in "$@"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' | sed 's/^ *//; s/ *$//' |
  grep -v -E '^[a-z0-9.+-]*tillkit[a-z0-9.+-]*( |$)' | LC_ALL=C sort -u | paste -sd',' | sed 's/,/, /g')
sed -e "s/^Depends: .*/Depends: $depends/" -e "s/^Architecture: .*/Architecture: $(dpkg --print-architecture)/" \
  "$here/control" >"$stage/DEBIAN/control"
install -m 0755 "$here/postinst" "$here/postrm" "$stage/DEBIAN/"
(cd "$stage" && find etc -type f -printf '/%p\n' 2>/dev/null | LC_ALL=C sort) >"$stage/DEBIAN/conffiles"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$output" >/dev/null
