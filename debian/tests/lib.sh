# SPDX-License-Identifier: Apache-2.0
# What the kit's autopkgtests share: sourced by each test, which runs as root in the testbed (a fresh
# Debian root with the packages installed). Users of the tillkit group and an outsider act through
# as_user; the root's own CUPS scheduler runs on its local socket only while the test needs it.
set -euo pipefail

test_name=$(basename "$0")
say() { echo "$test_name: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

as_user() {  # as_user USER SHELL-COMMAND: runs the command in USER's home folder, with a clean environment
  local user=$1
  shift
  runuser -u "$user" -- /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="/home/$user" \
    USER="$user" sh -c "cd && $*"
}

check() {  # check NAME USER COMMAND: runs COMMAND as USER, fails the test when it fails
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

add_users() {  # two cashiers in the group share the store; an outsider reads it
  id -u cashier >/dev/null 2>&1 || useradd -m -G tillkit cashier
  id -u manager >/dev/null 2>&1 || useradd -m -G tillkit manager
  id -u outsider >/dev/null 2>&1 || useradd -m outsider
}

cupsd_pid=
start_cupsd() {  # the scheduler on its local socket only (a testbed sharing the host's port 631 leaves it be)
  sed -i 's/^Listen localhost:631/# &/; s/^Port 631/# &/' /etc/cups/cupsd.conf
  /usr/sbin/cupsd -f &
  cupsd_pid=$!
  local _
  for _ in $(seq 50); do [[ -S /run/cups/cups.sock ]] && return 0; sleep 0.2; done
  fail "cupsd did not start"
}
stop_cupsd() {
  [[ -n $cupsd_pid ]] || return 0
  kill "$cupsd_pid" 2>/dev/null || true
  wait "$cupsd_pid" 2>/dev/null || true
  cupsd_pid=
}
