#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The collection tillkit.pos on 20 tills of this machine: each till a prefix of its own, reached through
# Ansible's local connection with its description in host variables, the kit's programs those of the
# build (DIST). Checks that
#   - every module documents itself (ansible-doc);
#   - the first run changes every till, the second changes none;
#   - after one till's port is edited, --check --diff reports that one change and changes nothing;
#   - a till with a bad port, an LDN too long or a model that does not exist fails with the kit's own
#     message and its store stays as it was, while the other tills go on.
# Prints the wall time of the first run with 2 forks.
#   fleet_test.sh DIST [TILLS]
set -euo pipefail
dist=$(cd "${1:?usage: fleet_test.sh DIST [TILLS]}" && pwd)
tills=${2:-20}
((tills >= 6)) || { echo "fleet_test.sh: at least 6 tills" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
collections=$(cd "$here/.." && pwd)

if ! command -v ansible-playbook >/dev/null; then
  echo "fleet test: SKIPPED: ansible-playbook is not installed (Debian: apt-get install ansible)"
  exit 77
fi

work=$(mktemp -d /tmp/tillkit-fleet-XXXXXX)
[[ -n ${FLEET_KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
say() { echo "fleet test: $*"; }
fail() { say "FAILED: $*"; exit 1; }

# The kit's programs as the package puts them on PATH, from the build.
mkdir -p "$work/bin"
: >"$work/ansible.cfg"
mkdir -m 0700 "$work/ansible-remote"
printf '#!/bin/sh\nexec "%s/nerolf" "$@"\n' "$dist" >"$work/bin/nerolf"
printf '#!/bin/sh\ncd "%s" && exec ./harvo "$@"\n' "$dist" >"$work/bin/harvo"
printf '#!/bin/sh\nexec "%s/printd" "$@"\n' "$dist" >"$work/bin/tillkit-printd"
chmod 755 "$work/bin/"*
export PATH="$work/bin:$PATH"
export TILLKIT_SPOOLER=embedded TILLKIT_WOW64=1
export ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_HOME="$work/ansible-home" ANSIBLE_LOCAL_TEMP="$work/ansible-tmp"
export ANSIBLE_PIPELINING=1 ANSIBLE_REMOTE_TMP="$work/ansible-remote" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_FORCE_COLOR=0 ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
export ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=1 ANSIBLE_DEPRECATION_WARNINGS=0

for module in device devices printer print_service_trust; do
  ansible-doc -t module "tillkit.pos.$module" >"$work/doc.txt" 2>&1 || { cat "$work/doc.txt"; fail "ansible-doc tillkit.pos.$module"; }
  grep -q "EXAMPLES" "$work/doc.txt" || fail "ansible-doc tillkit.pos.$module shows no examples"
done
ansible-doc -t role tillkit.pos.till >"$work/doc.txt" 2>&1 || { cat "$work/doc.txt"; fail "ansible-doc -t role tillkit.pos.till"; }
say "ok: ansible-doc"

# --- the inventory -------------------------------------------------------------------------------
cp "$here/../../printd/trust/fixtures/site.crt" "$work/site.crt" 2>/dev/null ||
  openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -subj /CN=pos.example -days 30 -out "$work/site.crt" 2>/dev/null
mkdir -p "$work/inventory/host_vars"
{
  echo "tills:"
  echo "  hosts:"
  for i in $(seq -f %02g 1 "$tills"); do echo "    till$i: {ansible_connection: local}"; done
} >"$work/inventory/hosts.yml"
describe() {  # describe N [PORT] [LDN] [MODEL]: the host variables of till N
  local n=$1 front_port=${2:-COM1} front=${3:-Front} model=${4:-LM440-D}
  cat <<VARS
tillkit_install_package: false
tillkit_prefix: $work/tills/till$n
till_devices_exclusive: true
till_devices:
  - {class: posprinter, ldn: $front, port: $front_port, baud: 19200, parity: none}
  - {class: posprinter, ldn: Kitchen, port: 192.168.7.$((10#$n + 10)), values: {PaperWidthDots: 384, Cutter: 0}}
  - {class: cashdrawer, ldn: Drawer1, port: COM2}
till_printers:
  - {model: $model, port: USB001, default: true}
VARS
  # The print service's trust on the first two tills only: the modules are the same on every till, and
  # each of their runs is a module run for Ansible to start.
  ((10#$n <= 2)) || return 0
  cat <<VARS
till_trusted_certificates: [$work/site.crt]
till_origins:
  - {origin: "https://pos.example"}
  - {origin: "http://till$n.shop.example:8080", decision: deny}
VARS
}
for i in $(seq -f %02g 1 "$tills"); do describe "$i" >"$work/inventory/host_vars/till$i.yml"; done

playbook() {  # playbook LOG ARGS...: runs the till playbook, its output in LOG; its exit status
  local log=$1
  shift
  local status=0
  ansible-playbook -i "$work/inventory/hosts.yml" -f 2 "$here/till.yml" "$@" >"$log" 2>&1 || status=$?
  return $status
}
# The recap's count NAME (ok, changed, failed ...) of a till.
recap() { sed -n "s/^$1 *:.* $2=\([0-9]*\).*/\1/p" "$3"; }
hive() { cat "$work/tills/$1/registry/HKLM.reg"; }

# --- the first run: every till changes ------------------------------------------------------------
started=$(date +%s%N)
playbook "$work/run1.log" || { cat "$work/run1.log"; fail "the first run failed"; }
elapsed=$((($(date +%s%N) - started) / 1000000))
first_run=$(printf "%d.%03d" $((elapsed / 1000)) $((elapsed % 1000)))
for i in $(seq -f %02g 1 "$tills"); do
  [[ $(recap "till$i" changed "$work/run1.log") -ge 2 ]] || { cat "$work/run1.log"; fail "the first run did not change till$i"; }
done
list=$(TILLKIT_PREFIX="$work/tills/till02" nerolf list)
[[ $list == $'PosPrinter\tFront\tKT-31_0\tCOM1\t19200\tNONE\nPosPrinter\tKitchen\tKT-31_1\tIP_192.168.7.12\t-\t-\nCashDrawer\tDrawer1\tStandard_0\tCOM2\t19200\tNONE' ]] ||
  fail "till02's store after the first run: $list"
printers=$(TILLKIT_PREFIX="$work/tills/till02" harvo printers 2>/dev/null)
[[ $printers == $'LM440-D\tLM440-D\tUSB001\tdefault' ]] || fail "till02's printers: $printers"
origins=$(TILLKIT_PREFIX="$work/tills/till02" tillkit-printd list)
[[ $origins == $'allow\thttps://pos.example\ndeny\thttp://till02.shop.example:8080' ]] || fail "till02's origins: $origins"
[[ $(TILLKIT_PREFIX="$work/tills/till02" tillkit-printd trust list | wc -l) -eq 1 ]] || fail "till02 trusts no certificate"
say "ok: the first run changed all $tills tills in ${first_run}s (2 forks)"

# --- the second run: nothing changes ---------------------------------------------------------------
playbook "$work/run2.log" || { cat "$work/run2.log"; fail "the second run failed"; }
for i in $(seq -f %02g 1 "$tills"); do
  [[ $(recap "till$i" changed "$work/run2.log") -eq 0 ]] || { cat "$work/run2.log"; fail "the second run changed till$i"; }
done
say "ok: the second run changed nothing"

# --- one till's port edited: --check --diff shows that one change and changes nothing --------------
describe 02 COM3 >"$work/inventory/host_vars/till02.yml"
before=$(hive till02)
playbook "$work/check.log" --check --diff || { cat "$work/check.log"; fail "the check run failed"; }
for i in $(seq -f %02g 1 "$tills"); do
  want=0
  [[ $i == 02 ]] && want=1
  [[ $(recap "till$i" changed "$work/check.log") -eq $want ]] || { cat "$work/check.log"; fail "the check run: till$i"; }
done
grep -q '^-posprinter Front COM1 19200 none$' "$work/check.log" && grep -q '^+posprinter Front COM3 19200 none$' "$work/check.log" ||
  { cat "$work/check.log"; fail "the check run's diff does not show the change of port"; }
[[ $(hive till02) == "$before" ]] || fail "the check run changed till02's store"
say "ok: --check --diff reports one change on till02 and changes nothing"
describe 02 >"$work/inventory/host_vars/till02.yml"

# --- single modules, ad hoc on one till: an entry added, kept, removed; a printer removed -------------
adhoc() {  # adhoc EXPECT MODULE ARGS: runs a module on till01; EXPECT changed or ok (SUCCESS)
  local out
  out=$(TILLKIT_PREFIX="$work/tills/till01" ansible till01 -i "$work/inventory/hosts.yml" -m "$2" -a "$3" 2>&1) ||
    { echo "$out"; fail "ansible -m $2 -a '$3'"; }
  [[ $out == "till01 | $1"* ]] || { echo "$out"; fail "ansible -m $2 -a '$3' is not $1"; }
}
adhoc CHANGED tillkit.pos.device "class=posprinter ldn=Extra port=LPT2"
adhoc SUCCESS tillkit.pos.device "class=posprinter ldn=extra port=LPT2"
TILLKIT_PREFIX="$work/tills/till01" nerolf list | grep -q $'^PosPrinter\tExtra\t.*\tLPT2\t' || fail "tillkit.pos.device added no entry"
adhoc CHANGED tillkit.pos.device "ldn=Extra state=absent"
adhoc SUCCESS tillkit.pos.device "ldn=Extra state=absent"
adhoc CHANGED tillkit.pos.printer "model=lm440-d port=USB001 state=absent"
[[ -z $(TILLKIT_PREFIX="$work/tills/till01" harvo printers 2>/dev/null) ]] || fail "tillkit.pos.printer removed no printer"
adhoc CHANGED tillkit.pos.printer "model=3 port=USB001 default=true"
[[ $(TILLKIT_PREFIX="$work/tills/till01" harvo printers 2>/dev/null) == $'LM440-D\tLM440-D\tUSB001\tdefault' ]] ||
  fail "tillkit.pos.printer did not install LM440-D (row 3) again"
say "ok: tillkit.pos.device and tillkit.pos.printer ad hoc"

# --- bad descriptions fail their tills only, with the kit's own messages ---------------------------
describe 03 COM17 >"$work/inventory/host_vars/till03.yml"
describe 04 COM1 LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL >"$work/inventory/host_vars/till04.yml"
describe 05 COM1 Front KT-99 >"$work/inventory/host_vars/till05.yml"
declare -A hives
for t in till03 till04 till05; do hives[$t]=$(hive $t); done
# On the first eight tills: three that fail and five that go on.
if playbook "$work/bad.log" --limit '~^till0[1-8]$'; then fail "a run with bad descriptions succeeded"; fi
expect_failure() {  # TILL TEXT
  grep -E "^(fatal|failed): \[$1\]" "$work/bad.log" | grep -qF "$2" || { cat "$work/bad.log"; fail "$1 did not fail with: $2"; }
}
expect_failure till03 'bad port \"COM17\": expected COM1-COM16, LPT1-LPT3 or an IPv4 address'
expect_failure till04 'The LDN is too long: at most 49 bytes of GBK text (a Chinese character takes 2)!'
expect_failure till05 'harvo: unknown model \"KT-99\"'
for t in till03 till04 till05; do
  [[ $(hive $t) == "${hives[$t]}" ]] || fail "the failed run changed $t's store"
  [[ $(recap $t failed "$work/bad.log") -eq 1 ]] || fail "$t: not one failed task"
done
for i in $(seq -f %02g 1 8); do
  [[ $i == 0[345] ]] && continue
  [[ $(recap "till$i" failed "$work/bad.log") -eq 0 && $(recap "till$i" changed "$work/bad.log") -eq 0 ]] ||
    { cat "$work/bad.log"; fail "till$i did not go on unchanged"; }
done
say "ok: bad descriptions fail their own tills with the kit's messages; the others go on"
say "passed ($tills tills; first run ${first_run}s with 2 forks)"
