#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The packages as a shop gets them:
# 1. builds them from a clean copy of the tree with dpkg-buildpackage (scripts/package.sh) and checks
#    them: lintian, hardening-check on every program and library, the debug symbols in -dbgsym
#    packages, desktop-file-validate, systemd-analyze verify on every unit, the udev rule read by
#    udevadm test;
# 2. in a fresh Debian 12 root (packaging/test_root.sh) installs them with apt, checks what the package
#    system keeps (the prefix, the conffiles, the print service's user unit enabled for all users),
#    runs the autopkgtests of debian/tests there with autopkgtest's chroot runner (the programs and the
#    print service as cashiers and an outsider), checks that the administrator's disabling of the user
#    unit lasts across a reinstallation, then removes and purges them;
# 3. upgrades that root from the previous release (one package, tillkit 1.0.0, made again from these
#    packages' files with its own control data, packaging/previous/): the machine's state and the
#    administrator's choices stay, the packages install over it without a file conflict; purges again.
# Runs as root (debootstrap, chroot, mounts).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work="$top/build/pkgtest"
root="$work/root"
# Each line with the seconds since the test began: where its time goes.
say() { echo "package test: [$((SECONDS))s] $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }
source "$top/packaging/test_root.sh"

[[ $(id -u) -eq 0 ]] || fail "run as root (debootstrap, chroot)"
started=$(date +%s)
"$top/scripts/setup.sh" --packages
mkdir -p "$work"

# --- the packages --------------------------------------------------------------------------------
# The unit tests ran on build/, made with the same flags from the same tree: not again in the package build.
# TILLKIT_REUSE_PACKAGES=1 takes those build/deb/ holds already (after a change of the tests only).
if [[ -n ${TILLKIT_REUSE_PACKAGES:-} ]]; then
  mapfile -t built < <(ls "$top"/build/deb/*.deb)
else
  # xz at its lowest level: the -dbgsym packages, most of the bytes, hold debug sections compressed
  # already, which dpkg-deb's default level spent some 50 s of CPU on for a few bytes less.
  mapfile -t built < <(DPKG_DEB_COMPRESSOR_LEVEL=0 DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
    "$top/scripts/package.sh")
fi
debs=() dbgsyms=()
for deb in "${built[@]}"; do
  if [[ $deb == *-dbgsym_* ]]; then dbgsyms+=("$deb"); else debs+=("$deb"); fi
done
((${#debs[@]})) || fail "no packages built"
((${#dbgsyms[@]})) || fail "no -dbgsym packages built"
names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | paste -sd' ')
say "built in $(($(date +%s) - started)) s: $names"
changes=$(ls "$top"/build/deb/tillkit_*.changes)
# Not a tag, down to the pedantic and informational ones.
lintian_out=$(lintian --fail-on error,warning,info,pedantic --pedantic --info "$changes" 2>&1 |
  grep -v '^running with root privileges is not recommended!$') || true
[[ -z $lintian_out ]] || { echo "$lintian_out" >&2; fail "lintian: $(wc -l <<<"$lintian_out") tags"; }
say "ok: lintian"

contents="$work/contents"
rm -rf "$contents"
mkdir -p "$contents"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$contents"; done
mapfile -t elf_files < <(find "$contents" -type f -exec sh -c 'head -c4 "$1" | grep -q "^.ELF"' _ {} \; -print)
# PIE, stack protector, fortified functions, relro and bindnow. Not control flow protection: Debian
# 12's dpkg-buildflags does not ask for it, and its C library's start files (crt1.o, crti.o) carry no
# IBT/SHSTK property, so no program linked on Debian 12 has it.
hardening=$(hardening-check --quiet --nocfprotection "${elf_files[@]}" 2>&1) || { echo "$hardening" >&2; fail "hardening-check"; }
debug_files=$(for dbg in "${dbgsyms[@]}"; do dpkg-deb -c "$dbg"; done)
for elf in "${elf_files[@]}"; do
  id=$(readelf -n "$elf" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
  grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" <<<"$debug_files" ||
    fail "the debug symbols of ${elf#"$contents"} are in no -dbgsym package"
done
say "ok: hardening-check and debug symbols of ${#elf_files[@]} programs and libraries"

desktop-file-validate "$contents"/usr/share/applications/*.desktop "$contents"/etc/xdg/autostart/*.desktop ||
  fail "desktop-file-validate"
# Every unit as systemd reads it, with the packaged program in its place (the host has none).
mkdir -p "$work/analyze/runtime" "$work/analyze/system" "$work/analyze/user"
chmod 700 "$work/analyze/runtime"
sed "s|=/usr/bin/|=$contents/usr/bin/|" "$contents/usr/lib/systemd/user/tillkit-printd.service" \
  >"$work/analyze/user/tillkit-printd.service"
sed "s|=/usr/bin/|=$contents/usr/bin/|" "$contents/lib/systemd/system/tillkit-vprinter.service" \
  >"$work/analyze/system/tillkit-vprinter.service"
for unit in user/tillkit-printd.service system/tillkit-vprinter.service; do
  analyze_out=$(XDG_RUNTIME_DIR="$work/analyze/runtime" systemd-analyze verify "--${unit%%/*}" --man=no \
    "$work/analyze/$unit" 2>&1) && [[ -z $analyze_out ]] || { echo "$analyze_out" >&2; fail "systemd-analyze verify $unit"; }
done
say "ok: desktop entries and units"

# --- a fresh root: install, the autopkgtests, remove, purge --------------------------------------
trap test_root_cleanup EXIT
test_root_make
rm -rf "$root/tmp/debs"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
in_debs=$(cd "$root" && printf '/%s ' tmp/debs/*.deb)
in_root apt-get update -q >&2
install_packages() {  # install_packages LOG: these packages, with what they depend on, by apt
  # shellcheck disable=SC2086
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $in_debs >>"$1" 2>&1 ||
    { tail -30 "$1" >&2; fail "apt-get install"; }
}
say "apt-get install $names"
install_packages "$work/install.log"

# The udev rule as udevd reads it, applied by udevadm test to a device of its subsystem that it must
# leave alone (the machine's own sysfs, in a mount namespace of the root's own; udevadm refuses made-up
# devices outside sysfs, and a machine without USB serial adapters has none that it serves).
tty_device=$(ls -d /sys/class/tty/ttyS0 /sys/class/tty/tty 2>/dev/null | head -n1)
udev_out=$(unshare -m chroot "$root" /bin/sh -c 'mount -t sysfs sysfs /sys && udevadm test --action=add "$1" 2>&1' _ "$tty_device") ||
  { echo "$udev_out" >&2; fail "udevadm test"; }
grep -q 'Reading rules file: /usr/lib/udev/rules.d/60-tillkit.rules' <<<"$udev_out" ||
  { echo "$udev_out" >&2; fail "udevadm did not read the kit's rule"; }
! grep -i '60-tillkit.rules.*\(invalid\|error\|unknown\|failed\)' <<<"$udev_out" ||
  fail "udevadm finds fault with the kit's rule"
! grep -q 'g:tillkit' <<<"$udev_out" || { echo "$udev_out" >&2; fail "the udev rule serves ${tty_device##*/}"; }
say "ok: the udev rule reads cleanly and leaves ${tty_device##*/} alone"

# Files in /etc are conffiles: dpkg keeps them until the package is purged.
conffiles=$(in_root dpkg-query -W -f='${Conffiles}\n' $names | awk 'NF { print $1 }')
[[ $conffiles == /etc/xdg/autostart/tillkit-printd.desktop ]] || fail "the conffiles are: $conffiles"
# The print service's user unit is enabled for every user (the root has no systemd: deb-systemd-helper
# makes the link itself, as systemctl --global enable would); the preview printer's is not enabled.
wants=/etc/systemd/user/graphical-session.target.wants/tillkit-printd.service
in_root test -f "$wants" || fail "the print service's user unit is not enabled for all users"
in_root test ! -e /etc/systemd/system/multi-user.target.wants/tillkit-vprinter.service ||
  fail "the preview printer's service was enabled"
# The machine-wide prefix: the tillkit group's, readable by all.
prefix_mode=$(in_root stat -c '%U:%G %a' /var/lib/tillkit)
[[ $prefix_mode == "root:tillkit 2775" ]] || fail "/var/lib/tillkit is $prefix_mode"
installed_files=$(in_root dpkg-query -L $names)
say "ok: installed"

# The autopkgtests, with the packages installed already (autopkgtest installs each test's dependencies),
# from the files git knows: autopkgtest copies the tree it is given into the root.
source_tree="$work/source"
"$top/scripts/source-copy.sh" "$source_tree"
mount -t sysfs sysfs "$root/sys"
say "autopkgtest (chroot)"
rm -rf "$work/autopkgtest"
autopkgtest --output-dir "$work/autopkgtest" --no-built-binaries "$source_tree" -- chroot "$root" >"$work/autopkgtest.log" 2>&1 ||
  { tail -60 "$work/autopkgtest.log" >&2; fail "autopkgtest"; }
grep -E '^[a-z-]+ +(PASS|FAIL|SKIP)' "$work/autopkgtest/summary" >&2
! grep -qv ' PASS$' "$work/autopkgtest/summary" || fail "autopkgtest: not every test passed"
umount -l "$root/sys"

# The administrator's "systemctl --global disable tillkit-printd" (it removes the link) lasts when the
# package is installed again.
rm "$root$wants"
in_root env DEBIAN_FRONTEND=noninteractive sh -c "dpkg -i /tmp/debs/tillkit-printd_*.deb" >>"$work/install.log" 2>&1 ||
  fail "installing tillkit-printd again"
[[ ! -e $root$wants && ! -L $root$wants ]] || fail "installing again enabled the user unit the administrator disabled"
say "ok: installing again keeps the print service disabled"

strays() {  # the files named tillkit outside the machine's state, the package system's and the users'
  (cd "$root" && find . -xdev -iname '*tillkit*' -not -path './var/lib/tillkit*' -not -path './tmp/*' \
    -not -path './var/lib/dpkg/*' -not -path './var/cache/*' -not -path './var/log/*' -not -path './home/*' \
    -not -path './var/lib/apt/*' "$@" -print)
}
# shellcheck disable=SC2086
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q $names >>"$work/install.log" 2>&1 || fail "apt-get remove"
left=()
while read -r path; do
  # Folders (and the merged /usr's links to them) are shared with other packages; conffiles stay.
  [[ -d $root$path ]] && continue
  grep -qxF "$path" <<<"$conffiles" && continue
  [[ -e $root$path || -L $root$path ]] && left+=("$path")
done <<<"$installed_files"
((${#left[@]} == 0)) || fail "remove left: ${left[*]}"
# Besides the conffiles, deb-systemd-helper's records of the units (what enabling the user unit made,
# and the state of the preview printer's unit, kept although it was never enabled) wait for purge.
stray=$(strays -not -path ".$conffiles" -not -path './var/lib/systemd/deb-systemd-user-helper-enabled/*' \
  -not -path './var/lib/systemd/deb-systemd-helper-enabled/*')
[[ -z $stray ]] || fail "remove left: $stray"
in_root test -f /var/lib/tillkit/registry/HKLM.reg || fail "remove took the machine's state"
say "ok: remove keeps only /var/lib/tillkit and the administrator's configuration"
# Removed packages without a conffile are gone from apt's view: dpkg purges what is left of each.
# shellcheck disable=SC2086
in_root dpkg --purge $names >>"$work/install.log" 2>&1 || fail "dpkg --purge"
in_root test ! -e /var/lib/tillkit || fail "purge left /var/lib/tillkit"
stray=$(strays)
[[ -z $stray ]] || fail "purge left: $stray"
say "ok: purge"

# --- an upgrade from the previous release ---------------------------------------------------------
"$top/packaging/previous/make-previous.sh" "$contents" "$root/tmp/previous.deb" "${debs[@]}" ||
  fail "making the previous release's package"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/previous.deb >"$work/upgrade.log" 2>&1 ||
  { tail -30 "$work/upgrade.log" >&2; fail "installing the previous release"; }
in_root nerolf add posprinter Till1 COM1 >/dev/null || fail "nerolf add in the previous release"
in_root tillkit-printd allow https://shop.example >/dev/null || fail "tillkit-printd allow in the previous release"
rm "$root$wants"  # the administrator disabled the print service
install_packages "$work/upgrade.log"
[[ $(in_root dpkg-query -W -f='${Version}' tillkit) == "$(dpkg-deb -f "${debs[0]}" Version)" ]] || fail "tillkit was not upgraded"
grep -q $'^PosPrinter\tTill1\t' <<<"$(in_root nerolf list)" || fail "the upgrade lost the OPOS store"
[[ $(in_root tillkit-printd list) == $'allow\thttps://shop.example' ]] || fail "the upgrade lost the print service's origins"
[[ ! -e $root$wants && ! -L $root$wants ]] || fail "the upgrade enabled the user unit the administrator disabled"
owners=$(in_root dpkg-query -S /etc/xdg/autostart/tillkit-printd.desktop /usr/bin/vprinter /usr/lib/cups/filter/rastertotill)
[[ $owners == $'tillkit-printd: /etc/xdg/autostart/tillkit-printd.desktop\ntillkit-vprinter: /usr/bin/vprinter\nprinter-driver-tillkit: /usr/lib/cups/filter/rastertotill' ]] ||
  fail "after the upgrade the files belong to: $owners"
# shellcheck disable=SC2086
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $names >>"$work/upgrade.log" 2>&1 || fail "apt-get purge after the upgrade"
stray=$(strays)
[[ -z $stray ]] || fail "purge after the upgrade left: $stray"
say "ok: upgrade from tillkit 1.0.0 keeps the store, the origins and the disabled unit; purge"

test_root_cleanup
rm -rf "$root"
say "passed in $(($(date +%s) - started)) s"
