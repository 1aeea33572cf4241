#!/usr/bin/env bash
# Builds the Debian package build/tillkit_VERSION_ARCH.deb: sets up and builds the kit (setup.sh),
# installs it with the prefix /usr into a staging root (the install rules of each part, stripped),
# adds the documents and control data with the dependencies dpkg-shlibdeps finds in the programs, and
# packs it with dpkg-deb. The version is the newest entry of packaging/debian/changelog.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
umask 022
"$top/scripts/setup.sh"

pkg="$top/packaging/debian"
version=$(dpkg-parsechangelog -l "$pkg/changelog" -S Version)
arch=$(dpkg --print-architecture)
work="$top/build/package"
stage="$work/root"
deb="$top/build/tillkit_${version}_${arch}.deb"
rm -rf "$work"
mkdir -p "$stage/DEBIAN"

DESTDIR="$stage" cmake --install "$top/build" --prefix /usr --strip >/dev/null
mapfile -t elf_files < <(find "$stage" -type f -exec sh -c 'head -c4 "$1" | grep -q "^.ELF"' _ {} \; -print)
# As dh_strip leaves programs: no comment or note sections either.
strip --remove-section=.comment --remove-section=.note "${elf_files[@]}"

doc="$stage/usr/share/doc/tillkit"
mkdir -p "$doc"
install -m 0644 "$pkg/copyright" "$doc/copyright"
gzip -9n -c "$pkg/changelog" >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The libraries the programs link, as the Debian packages that bring them.
shlibs_dir="$work/shlibs"
mkdir -p "$shlibs_dir/debian"
printf 'Source: tillkit\n\nPackage: tillkit\nArchitecture: any\n' >"$shlibs_dir/debian/control"
shlibs=$(cd "$shlibs_dir" && dpkg-shlibdeps -O --warnings=0 "${elf_files[@]}" | sed -n 's/^shlibs:Depends=//p')
[[ -n $shlibs ]] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@SHLIBS@/$shlibs/" \
  "$pkg/control.in" >"$stage/DEBIAN/control"
install -m 0755 "$pkg/postinst" "$pkg/postrm" "$stage/DEBIAN/"
# What the package puts in /etc (the print service's autostart entry) is the administrator's to change:
# conffiles, which dpkg keeps on upgrades and removal and checks itself, so md5sums leaves them out.
conffiles=$(cd "$stage" && find . -path './etc/*' -type f -printf '/%P\n' | LC_ALL=C sort)
if [[ -n $conffiles ]]; then
  printf '%s\n' "$conffiles" >"$stage/DEBIAN/conffiles"
  chmod 0644 "$stage/DEBIAN/conffiles"
fi
(cd "$stage" && find . -path ./DEBIAN -prune -o -path ./etc -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
