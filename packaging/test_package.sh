#!/usr/bin/env bash
# The package as a shop gets it: builds build/tillkit_VERSION_ARCH.deb (scripts/package.sh), checks it
# with lintian, installs it with apt into a minimal Debian 12 root made by debootstrap, and there, as a
# cashier in the tillkit group, runs nerolf, harvo, vprinter, man and lpinfo against the root's own
# cupsd, and starts the print service as a desktop session would; then removes the package (only the
# machine's state and the administrator's configuration may stay) and purges it (nothing stays).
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
# systemd for systemd-analyze, desktop-file-utils for desktop-file-validate (the host's copies read the
# package's unit and desktop entries).
for pkg in debootstrap lintian systemd desktop-file-utils; do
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
# The desktop entries, and the print service's user unit as a user manager reads it (with the staged
# program in its place, as the host has none): any complaint fails.
stage="$top/build/package/root"
desktop-file-validate "$stage"/usr/share/applications/*.desktop "$stage"/etc/xdg/autostart/*.desktop ||
  fail "desktop-file-validate"
mkdir -p "$work/analyze/runtime"
chmod 700 "$work/analyze/runtime"
sed "s|=/usr/bin/tillkit-printd |=$stage/usr/bin/tillkit-printd |" "$stage/usr/lib/systemd/user/tillkit-printd.service" \
  >"$work/analyze/tillkit-printd.service"
analyze_out=$(XDG_RUNTIME_DIR="$work/analyze/runtime" systemd-analyze verify --user --man=no \
  "$work/analyze/tillkit-printd.service" 2>&1) && [[ -z $analyze_out ]] ||
  { echo "$analyze_out" >&2; fail "systemd-analyze verify --user tillkit-printd.service"; }
say "ok: desktop entries and user unit"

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
  # debootstrap may leave the root's /proc mounted: the cached root holds none of it.
  cleanup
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
# Files in /etc are conffiles: dpkg keeps them until the package is purged.
conffiles=$(in_root dpkg-query -W -f='${Conffiles}\n' tillkit | awk 'NF { print $1 }')
[[ $conffiles == /etc/xdg/autostart/tillkit-printd.desktop ]] || fail "the conffiles are: $conffiles"
# The print service's user unit is enabled for every user (the root has no systemd: deb-systemd-helper
# makes the link itself, as systemctl --global enable would).
wants=/etc/systemd/user/graphical-session.target.wants/tillkit-printd.service
in_root test -f "$wants" || fail "the print service's user unit is not enabled for all users"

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
for page in "nerolf:OPOS configuration and test tool" "tillkit-printd:local print service for web POS pages"; do
  check "man ${page%%:*}" cashier "man -P cat ${page%%:*} | grep -q '${page#*:}'" >/dev/null
done
models=$(check "lpinfo -m" cashier "lpinfo -m | grep tillkit")
[[ $(grep -c 'tillkit/KT[0-9C]*\.ppd ' <<<"$models") -eq 6 ]] || fail "lpinfo -m lists: $models"

# --- the print service ---------------------------------------------------------------------------
check "tillkit-printd --help" cashier "tillkit-printd --help | grep -q '^usage: tillkit-printd '" >/dev/null
check "tillkit-printd allow by a member" cashier tillkit-printd allow https://shop.example >/dev/null
origins=$(check "tillkit-printd list by an outsider" outsider tillkit-printd list)
[[ $origins == $'allow\thttps://shop.example' ]] || fail "tillkit-printd list: $origins"
# A user outside the group may not change the decisions (the files are the group's), and hears why.
if refused=$(as_user outsider tillkit-printd deny https://shop.example 2>&1); then
  fail "a user outside the group changed the origins"
fi
grep -q 'printd/trust.lock: Permission denied' <<<"$refused" || fail "the outsider's refusal says: $refused"
[[ $(as_user cashier tillkit-printd list) == "$origins" ]] || fail "the refused change reached the origins"
say "ok: tillkit-printd allow refused for an outsider: $refused"

# The service as a desktop session starts it: /usr/lib/tillkit/printd-autostart, from the autostart
# entry. A stand-in systemctl (first on PATH) writes down how it was called and says whether a systemd
# user manager runs the session and whether the user unit is enabled; without it, as in this root,
# there is no systemd.
mkdir -p "$root/tmp/stub"
cat >"$root/tmp/stub/systemctl" <<'STUB'
#!/bin/sh
echo "$*" >>"$HOME/systemctl.log"
case "$*" in
  "--user show-environment") [ "$STUB_MANAGER" = yes ] ;;
  "--user is-enabled --quiet tillkit-printd.service" | "--global is-enabled --quiet tillkit-printd.service")
    [ "$STUB_ENABLED" = yes ] ;;
  "--user import-environment "* | "--user start --no-block tillkit-printd.service") ;;
  *) exit 3 ;;
esac
STUB
chmod 755 "$root/tmp/stub/systemctl"
stub="PATH=/tmp/stub:/usr/bin:/bin"
# Where the script must not run the service itself it ends at once, says nothing and has asked systemd
# for what the case expects (a service it started would run until the timeout).
while IFS='|' read -r user settings calls why; do
  rm -f "$root/home/$user/systemctl.log"
  out=$(as_user "$user" "$settings timeout 10 /usr/lib/tillkit/printd-autostart --port 0 --secure-port 0" 2>&1) ||
    fail "autostart ($why) did not end by itself: $out"
  [[ -z $out ]] || fail "autostart ($why) says: $out"
  asked=$(paste -sd';' "$root/home/$user/systemctl.log" 2>/dev/null) || true
  [[ $asked == "$calls" ]] || fail "autostart ($why) asked systemctl: $asked"
done <<CASES
outsider|||a user outside the tillkit group
cashier|$stub STUB_MANAGER=yes STUB_ENABLED=yes DISPLAY=:5|--user show-environment;--user is-enabled --quiet tillkit-printd.service;--user import-environment DISPLAY;--user start --no-block tillkit-printd.service|a user manager runs the session: the unit, with the display
cashier|$stub STUB_MANAGER=yes STUB_ENABLED=no DISPLAY=:5|--user show-environment;--user is-enabled --quiet tillkit-printd.service|a user manager runs the session, the unit disabled
cashier|$stub STUB_MANAGER=no STUB_ENABLED=no|--user show-environment;--global is-enabled --quiet tillkit-printd.service|no user manager, the unit disabled for all users
CASES
say "ok: autostart leaves the service to systemd, to the administrator's choice and to the group"

printd_pid=
start_service() {  # start_service USER SETTINGS: the autostart script in the background, until it listens
  local user=$1 settings=$2 home=$root/home/$1
  rm -f "$home/printd.log" "$home/printd.pid"
  as_user "$user" "{ $settings /usr/lib/tillkit/printd-autostart --port 0 --secure-port 0 >printd.log 2>&1 & }
    echo \$! >printd.pid"
  printd_pid=$(<"$home/printd.pid")
  printd_port=
  for _ in $(seq 100); do
    printd_port=$(sed -n 's|^tillkit-printd: listening on ws://localhost:\([0-9]*\) .*|\1|p' "$home/printd.log")
    [[ -n $printd_port ]] && break
    sleep 0.1
  done
  [[ -n $printd_port ]] || fail "the print service did not start: $(cat "$home/printd.log")"
}
stop_service() {  # stop_service USER: SIGTERM to the service started last; waits for it to end
  local home=$root/home/$1
  kill "$printd_pid"
  for _ in $(seq 100); do
    # Ended (or ended and not yet reaped by the process that adopted it).
    state=$(cut -d' ' -f3 "/proc/$printd_pid/stat" 2>/dev/null) || true
    [[ -z $state || $state == Z ]] && break
    sleep 0.1
  done
  grep -q '^tillkit-printd: stopping (SIGTERM)$' "$home/printd.log" ||
    fail "the print service's log: $(cat "$home/printd.log")"
  printd_pid=
}

# No systemd in the session: the script starts the service, which makes its certificates for wss:// and
# answers a WebSocket handshake on its port (the root shares the host's loopback).
start_service cashier ""
grep -q ' and wss://localhost:[0-9]* ' "$root/home/cashier/printd.log" || fail "no wss://: $(cat "$root/home/cashier/printd.log")"
exec 3<>"/dev/tcp/127.0.0.1/$printd_port" || fail "nothing listens on port $printd_port"
printf 'GET / HTTP/1.1\r\nHost: localhost:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n%s\r\n%s\r\n\r\n' \
  "$printd_port" "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==" "Sec-WebSocket-Version: 13" >&3
handshake=$(timeout 5 sed '/^\r$/q' <&3) || true
exec 3<&-
grep -q '^HTTP/1.1 101 ' <<<"$handshake" && grep -q '^Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=' <<<"$handshake" ||
  fail "the print service's handshake: $handshake"
# The spool is the machine's: another member's service refuses to share it (and does not fail sooner:
# the spool's lock is group-writable).
if second=$(as_user manager tillkit-printd --port 0 --secure-port 0 2>&1); then fail "a second print service ran"; fi
grep -q '^tillkit-printd: another tillkit-printd is using the spool /var/lib/tillkit/printd/spool$' <<<"$second" ||
  fail "the second print service says: $second"
stop_service cashier
say "ok: the print service starts from the autostart entry (port $printd_port), keeps a second one out, stops"
# A session without a user manager on a machine with systemd, the unit enabled for all users: it starts.
start_service manager "$stub STUB_MANAGER=no STUB_ENABLED=yes"
stop_service manager
say "ok: the print service starts where systemctl says the unit is enabled"

# The service's files are the group's, writable by every member.
while read -r path want; do
  got=$(in_root stat -c '%G %a' "/var/lib/tillkit/printd/$path")
  [[ $got == "tillkit $want" ]] || fail "/var/lib/tillkit/printd/$path is $got"
done <<'MODES'
. 2775
origins 664
trust.lock 664
spool 2775
spool/.lock 664
MODES
say "ok: /var/lib/tillkit/printd is the tillkit group's"

# The administrator's "systemctl --global disable tillkit-printd" (it removes the link) lasts when the
# package is installed again.
rm "$root$wants"
in_root env DEBIAN_FRONTEND=noninteractive dpkg -i "/tmp/$(basename "$deb")" >>"$work/install.log" 2>&1 ||
  fail "installing the package again"
[[ ! -e $root$wants && ! -L $root$wants ]] || fail "installing again enabled the user unit the administrator disabled"
say "ok: installing again keeps the print service disabled"

# --- remove and purge ----------------------------------------------------------------------------
kill "$cupsd_pid"
wait "$cupsd_pid" 2>/dev/null || true
cupsd_pid=
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tillkit >>"$work/install.log" 2>&1 || fail "apt-get remove"
left=()
while read -r path; do
  # Folders (and the merged /usr's links to them) are shared with other packages; conffiles stay.
  [[ -d $root$path ]] && continue
  grep -qxF "$path" <<<"$conffiles" && continue
  [[ -e $root$path || -L $root$path ]] && left+=("$path")
done <<<"$installed_files"
((${#left[@]} == 0)) || fail "remove left: ${left[*]}"
strays() {  # the files named tillkit outside the machine's state, the package system's and the users'
  (cd "$root" && find . -xdev -iname '*tillkit*' -not -path './var/lib/tillkit*' -not -path './tmp/*' \
    -not -path './var/lib/dpkg/*' -not -path './var/cache/*' -not -path './var/log/*' -not -path './home/*' "$@" -print)
}
# Besides the conffiles, the record of the user unit's enabling (deb-systemd-helper's) waits for purge.
stray=$(strays -not -path ".$conffiles" -not -path './var/lib/systemd/deb-systemd-user-helper-enabled/*')
[[ -z $stray ]] || fail "remove left: $stray"
[[ -f $hive ]] || fail "remove took the machine's state"
say "ok: remove keeps only /var/lib/tillkit and the administrator's configuration"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tillkit >>"$work/install.log" 2>&1 || fail "apt-get purge"
[[ ! -e $root/var/lib/tillkit ]] || fail "purge left /var/lib/tillkit"
stray=$(strays)
[[ -z $stray ]] || fail "purge left: $stray"
say "ok: purge"
cleanup
rm -rf "$root"

say "passed in $(($(date +%s) - started)) s"
