# SPDX-License-Identifier: Apache-2.0
# A fresh Debian 12 root for the package tests, sourced by packaging/test_package.sh and
# packaging/test_fleet_role.sh (which set $root and $work, and say/fail). The base root is made once by
# debootstrap from the Debian mirror apt is configured with, and kept as a tarball outside the tree
# (TILLKIT_TEST_CACHE, /var/cache/tillkit-test), so a new clone does not make it again; the packages
# apt downloads into a root are kept there too.

test_cache=${TILLKIT_TEST_CACHE:-/var/cache/tillkit-test}
# What the tests need in the root besides the packages: a manual reader, a CUPS scheduler with its
# client programs, and udev's rules engine for the kit's rule. The tarball's name follows the list.
base_packages=man-db,cups-daemon,cups-client,udev
base="$test_cache/bookworm-base-$(md5sum <<<"$base_packages" | cut -c1-8).tar"

# The Debian mirror apt is configured with (deb822 .sources or one-line .list), read at run time.
debian_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk '/^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print uri; exit } }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { for (j = 2; j < i; j++) if ($j ~ /^[a-z]+:\/\//) { print $j; exit } } }' "$file"
  done
}

test_root_cleanup() {  # stops what still runs inside the root (after a failure) and unmounts it
  local proc m
  for proc in /proc/[0-9]*; do
    [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] && kill "${proc#/proc/}" 2>/dev/null
  done
  for m in var/cache/apt/archives dev/pts dev sys proc; do mountpoint -q "$root/$m" && umount -l "$root/$m"; done
  return 0
}

test_root_make() {  # a fresh root in $root from the base root (made first when there is none)
  test_root_cleanup
  rm -rf "$root"
  mkdir -p "$root" "$test_cache"
  if [[ ! -f $base ]]; then
    local mirror
    mirror=$(debian_mirror | head -n1)
    [[ -n $mirror ]] || fail "no Debian bookworm mirror in /etc/apt/sources.list*"
    say "debootstrap bookworm from $mirror"
    debootstrap --variant=minbase --include="$base_packages" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
    # Services do not start inside the root; the tests start the scheduler themselves.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    chroot "$root" apt-get clean
    # debootstrap may leave the root's /proc mounted: the kept root holds none of it.
    test_root_cleanup
    tar -C "$root" -cf "$base.tmp" . && mv "$base.tmp" "$base"
  else
    say "base root from $base"
    tar -C "$root" -xf "$base"
  fi
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # dpkg flushes every file it unpacks; a root thrown away after the test needs none of that (as
  # sbuild and pbuilder roots do without it).
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  # The Debian packages the roots download (Qt, CUPS, Python…) are kept for the next root and run.
  mkdir -p "$test_cache/apt-archives/partial"
  mount --bind "$test_cache/apt-archives" "$root/var/cache/apt/archives"
}

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
