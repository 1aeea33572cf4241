#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The role tillkit.pos.till as a shop runs it on a till: Ansible, through the community.general.chroot
# connection, installs the built packages (build/deb/*.deb) into a fresh Debian 12 root
# (packaging/test_root.sh), bootstrapping python3 there first, and applies a till's description: OPOS entries, a spooler printer, print service origins.
# Then checks the till with the kit's own programs, and that a second run changes nothing.
# Runs as root (chroot, mounts); builds the packages when packaging/test_package.sh has not.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work="$top/build/fleetrole"
root="$work/root"

say() { echo "fleet role test: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }
source "$top/packaging/test_root.sh"

[[ $(id -u) -eq 0 ]] || fail "run as root (chroot)"
command -v ansible-playbook >/dev/null || fail "ansible-playbook is missing (Debian: apt-get install ansible)"
mapfile -t debs < <(ls "$top"/build/deb/*.deb 2>/dev/null | grep -v -- -dbgsym_)
((${#debs[@]})) || mapfile -t debs < <("$top/scripts/package.sh" | grep -v -- -dbgsym_)
started=$(date +%s)

trap test_root_cleanup EXIT
rm -rf "$work"
mkdir -p "$work"
test_root_make

# The print service's origins, when the packages bring the print service.
printd=0
for deb in "${debs[@]}"; do [[ $(dpkg-deb -f "$deb" Package) == tillkit-printd ]] && printd=1; done
cat >"$work/hosts.yml" <<HOSTS
tills:
  hosts:
    till:
      ansible_connection: community.general.chroot
      ansible_host: $root
      ansible_python_interpreter: /usr/bin/python3
      tillkit_package_files: [$(printf '"%s",' "${debs[@]}" | sed 's/,$//')]
      till_devices_exclusive: true
      till_devices:
        - {class: posprinter, ldn: Front, port: COM1, baud: 19200, parity: none}
        - {class: posprinter, ldn: Kitchen, port: 192.168.7.20, values: {PaperWidthDots: 384}}
        - {class: cashdrawer, ldn: Drawer1, port: COM2}
      till_printers:
        - {model: LM440-D, port: "LPT1:", default: true}
HOSTS
((printd)) && printf '      till_origins:\n        - {origin: "https://pos.example"}\n' >>"$work/hosts.yml"
export ANSIBLE_COLLECTIONS_PATH="$top/ansible" ANSIBLE_HOME="$work/ansible-home" ANSIBLE_LOCAL_TEMP="$work/ansible-tmp"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default
export ANSIBLE_REMOTE_TMP=/tmp/.ansible-tmp
run() {  # run LOG: the playbook on the root
  ansible-playbook -i "$work/hosts.yml" "$top/ansible/tests/till.yml" >"$1" 2>&1 || { tail -40 "$1" >&2; fail "ansible-playbook ($1)"; }
}
say "ansible-playbook: install $(for d in "${debs[@]}"; do basename "$d"; done | paste -sd' ') and apply the till"
run "$work/run1.log"
list=$(in_root nerolf list)
[[ $list == $'PosPrinter\tFront\tKT-31_0\tCOM1\t19200\tNONE\nPosPrinter\tKitchen\tKT-31_1\tIP_192.168.7.20\t-\t-\nCashDrawer\tDrawer1\tStandard_0\tCOM2\t19200\tNONE' ]] ||
  fail "the till's store: $list"
printers=$(in_root env TILLKIT_SPOOLER=embedded harvo printers 2>/dev/null)
[[ $printers == $'LM440-D\tLM440-D\tLPT1:\tdefault' ]] || fail "the till's printers: $printers"
if ((printd)); then
  [[ $(in_root tillkit-printd list) == $'allow\thttps://pos.example' ]] || fail "the till's origins: $(in_root tillkit-printd list)"
else
  say "the package brings no tillkit-printd: the print service's origins are not applied"
fi
say "ok: the role installed the package and applied the till"
run "$work/run2.log"
grep -Eq '^till +: ok=[0-9]+ +changed=0 ' "$work/run2.log" || { tail -20 "$work/run2.log" >&2; fail "the second run changed the till"; }
say "ok: the second run changed nothing"
test_root_cleanup
rm -rf "$work"
say "passed in $(($(date +%s) - started)) s"
