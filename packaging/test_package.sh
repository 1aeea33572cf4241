#!/usr/bin/env bash
# The package as a shop gets it: builds build/tillkit_VERSION_ARCH.deb (scripts/package.sh), checks it
# with lintian, installs it with apt into a minimal Debian 12 root made by debootstrap, and there, as a
# cashier in the tillkit group, runs nerolf, harvo, vprinter, man and lpinfo against the root's own
# cupsd; then removes the package (only the machine's state may stay) and purges it (nothing stays).
# Runs as root (debootstrap, chroot, mounts). The base root is cached in build/pkgtest/ as a tarball.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work="$top/build/pkgtest"
root="$work/root"
base="$work/bookworm-base.tar"
# What the test itself needs in the root besides the package: a manual reader and a CUPS scheduler
# with its client programs.
base_packages=man-db,cups-daemon,cups-client

say() { echo "package test: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

if [[ $(id -u) -ne 0 ]]; then
  echo "package test: run as root (debootstrap, chroot)" >&2
  exit 1
fi
started=$(date +%s)

missing=()
for pkg in debootstrap lintian; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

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

# --- the package -------------------------------------------------------------------------------
"$top/scripts/package.sh"
deb=$(ls -t "$top"/build/tillkit_*.deb | head -n1)
say "lintian $deb"
lintian_out=$(lintian --fail-on error "$deb") || { echo "$lintian_out" >&2; fail "lintian reports errors"; }
[[ -z $lintian_out ]] || echo "$lintian_out" >&2

# --- the root ------------------------------------------------------------------------------------
mkdir -p "$work"
cleanup() {
  [[ -n ${cupsd_pid:-} ]] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  # Whatever the test started inside the root and still runs (a property sheet after a failure).
  local proc
  for proc in /proc/[0-9]*; do
    [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] && kill "${proc#/proc/}" 2>/dev/null
  done
  for m in dev/pts dev proc; do mountpoint -q "$root/$m" && umount -l "$root/$m"; done
  return 0
}
trap cleanup EXIT
cleanup
rm -rf "$root"
mkdir -p "$root"
if [[ ! -f $base ]]; then
  mirror=$(debian_mirror | head -n1)
  [[ -n $mirror ]] || fail "no Debian bookworm mirror in /etc/apt/sources.list*"
  say "debootstrap bookworm from $mirror"
  debootstrap --variant=minbase --include="$base_packages" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
  # Services do not start inside the root; the test starts the scheduler itself.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  chroot "$root" apt-get clean
  tar -C "$root" -cf "$base.tmp" . && mv "$base.tmp" "$base"
else
  say "base root from $base"
  tar -C "$root" -xf "$base"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() {
  local user=$1
  shift
  in_root runuser -u "$user" -- /usr/bin/env HOME="/home/$user" sh -c "cd && $*"
}

# --- install -------------------------------------------------------------------------------------
cp "$deb" "$root/tmp/"
in_root apt-get update -q >&2
touch "$root/tmp/before-install"
say "apt-get install ./$(basename "$deb")"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { tail -30 "$work/install.log" >&2; fail "apt-get install"; }
installed_files=$(in_root dpkg-query -L tillkit)

# The machine-wide prefix: the tillkit group's, readable by all.
prefix_mode=$(in_root stat -c '%U:%G %a' /var/lib/tillkit)
[[ $prefix_mode == "root:tillkit 2775" ]] || fail "/var/lib/tillkit is $prefix_mode"

# Two cashiers in the group share the store; an outsider reads it.
in_root useradd -m -G tillkit cashier
in_root useradd -m -G tillkit manager
in_root useradd -m outsider

# The root's scheduler, on its local socket only (the host's port 631 stays the host's).
sed -i 's/^Listen localhost:631/# &/; s/^Port 631/# &/' "$root/etc/cups/cupsd.conf"
chroot "$root" /usr/sbin/cupsd -f &
cupsd_pid=$!
for _ in $(seq 50); do [[ -S $root/run/cups/cups.sock ]] && break; sleep 0.2; done

check() {  # check NAME USER COMMAND: runs COMMAND as USER in the root, fails the test when it fails
  local name=$1 user=$2
  shift 2
  local out
  if ! out=$(as_user "$user" "$*" 2>&1); then
    echo "$out" >&2
    fail "$name"
  fi
  say "ok: $name"
  printf '%s\n' "$out"
}

check "nerolf add" cashier nerolf add posprinter Till1 COM1 >/dev/null
check "nerolf add by another member" manager nerolf add cashdrawer Drawer1 COM2 >/dev/null
list=$(check "nerolf list" outsider nerolf list)
grep -q $'^PosPrinter\tTill1\t' <<<"$list" || fail "nerolf list misses Till1: $list"
grep -q $'^CashDrawer\tDrawer1\t' <<<"$list" || fail "nerolf list misses Drawer1: $list"
hive="$root/var/lib/tillkit/registry/HKLM.reg"
hive_mode=$(in_root stat -c '%G %a' /var/lib/tillkit/registry/HKLM.reg)
[[ $hive_mode == "tillkit 664" ]] || fail "the hive is $hive_mode"
if as_user outsider nerolf remove Till1 >/dev/null 2>&1; then fail "a user outside the group changed the store"; fi
# Printing from nerolf's own folder (the test dialog's Bmp\Lion.bmp) through the shared port map; the
# file to print and the script are named relative to the user's folder.
check "nerolf print logo and file" cashier 'mkdir -p /var/lib/tillkit/dosdevices &&
  ln -sf "$HOME/till1.bin" /var/lib/tillkit/dosdevices/com1 && : >till1.bin &&
  nerolf print Till1 logo && printf "TILLKIT-RAW\n" >raw.bin && nerolf print Till1 file=raw.bin &&
  grep -q TILLKIT-RAW till1.bin' >/dev/null
check "nerolf --script" cashier 'printf "tree Till1\n" >s.txt && nerolf --script s.txt >t.txt && grep -q "^open 102 " t.txt' >/dev/null
# harvo as another user of the shared state: the printer goes into the embedded spooler of the prefix,
# and the printer property sheet (rundll32.exe, found beside harvo) opens as a window of that user,
# which harvo finds and turns to its port page.
check "harvo install and property sheet" manager 'printf "click 1035\nanswer yes\nclick 1019\nwait 100\nwait 4900\n" |
  QT_QPA_PLATFORM=offscreen TILLKIT_SCRIPT_SPAWN=run TILLKIT_SPOOLER=embedded harvo --script - >h.txt &&
  grep -q "^exit 0" h.txt && TILLKIT_SPOOLER=embedded harvo printers | grep -q "^LM440-D"' >/dev/null
sheet=$(in_root sh -c "grep -l 'LM440-D Properties' /var/lib/tillkit/windows/$(in_root id -u manager)/*.txt") ||
  fail "the property sheet of manager's harvo is not among manager's windows"
sheet_pid=$(basename "$sheet")
kill "${sheet_pid%%-*}"
say "ok: the property sheet opened"

detect=$(check "harvo detect" cashier harvo detect)
grep -q '^system: ' <<<"$detect" || fail "harvo detect: $detect"
offered=$(check "harvo sees its driver folders" cashier "harvo --script - <<'S'
dump 1014
S")
grep -q 'control 1014 radio enabled=1 visible=1' <<<"$offered" || fail "harvo offers no model: $offered"

check "vprinter render" cashier "vprinter sample s.bin && vprinter render s.bin -o s.png && test -s s.png" >/dev/null
check "man nerolf" cashier "man -P cat nerolf | grep -q 'OPOS configuration and test tool'" >/dev/null
models=$(check "lpinfo -m" cashier "lpinfo -m | grep tillkit")
[[ $(grep -c 'tillkit/KT[0-9C]*\.ppd ' <<<"$models") -eq 6 ]] || fail "lpinfo -m lists: $models"

# --- remove and purge ----------------------------------------------------------------------------
kill "$cupsd_pid"
wait "$cupsd_pid" 2>/dev/null || true
cupsd_pid=
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tillkit >>"$work/install.log" 2>&1 || fail "apt-get remove"
left=()
while read -r path; do
  # Folders (and the merged /usr's links to them) are shared with other packages.
  [[ -d $root$path ]] && continue
  [[ -e $root$path || -L $root$path ]] && left+=("$path")
done <<<"$installed_files"
((${#left[@]} == 0)) || fail "remove left: ${left[*]}"
stray=$(cd "$root" && find . -xdev -iname '*tillkit*' -not -path './var/lib/tillkit*' -not -path './tmp/*' \
  -not -path './var/lib/dpkg/*' -not -path './var/cache/*' -not -path './var/log/*' -not -path './home/*' -print)
[[ -z $stray ]] || fail "remove left: $stray"
[[ -f $hive ]] || fail "remove took the machine's state"
say "ok: remove keeps only /var/lib/tillkit"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tillkit >>"$work/install.log" 2>&1 || fail "apt-get purge"
[[ ! -e $root/var/lib/tillkit ]] || fail "purge left /var/lib/tillkit"
say "ok: purge"
cleanup
rm -rf "$root"

say "passed in $(($(date +%s) - started)) s"
