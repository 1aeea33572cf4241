#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The installed library as an application meets it: the receipt example is built with nothing but
# `cc receipt.c $(pkg-config --cflags --libs tillkit-pos)` against the system's header, .pc file and
# library, prints to `vprinter serve` through an LDN made by nerolf, and kicks the drawer; the rendered
# page must show the receipt and its QR code must read back. Then the same for the Python example,
# with the `tillkit` module python3 finds. Needs cc, pkg-config, python3, vprinter, nerolf and zbarimg
# on PATH (an autopkgtest root, or PKG_CONFIG_PATH/LD_LIBRARY_PATH/PYTHONPATH/PATH set to a staging
# install).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
examples=$here/../examples
work=$(mktemp -d "${TMPDIR:-/tmp}/tillkit-pos-installed-XXXXXX")
declare -A pids=() controls=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in cc pkg-config python3 vprinter nerolf zbarimg; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
export TILLKIT_PREFIX=$work/prefix
mkdir -p "$TILLKIT_PREFIX"

# `vprinter serve` on loopback, its first two lines saying where: start_printer NAME LISTEN [OPTION...].
start_printer() {
  local name=$1 listen=$2; shift 2
  mkdir -p "$work/$name"
  vprinter serve --listen "$listen" --control 127.0.0.1:0 --out "$work/$name" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  pids[$name]=$!
  for _ in $(seq 100); do
    [ "$(grep -c . "$work/$name.out" 2>/dev/null)" -ge 2 ] && break
    sleep 0.1
  done
  controls[$name]=$(sed -n 1p "$work/$name.out" | sed 's/.* //')
  served=$(sed -n 2p "$work/$name.out" | sed 's/.*://')
  [ -n "${controls[$name]}" ] && [ -n "$served" ] || fail "vprinter serve ($name) did not start: $(cat "$work/$name.err")"
}

# Stops one (SIGTERM): it writes the pages of the job it holds.
stop_printer() {
  kill -TERM "${pids[$1]}" && wait "${pids[$1]}" || true
  unset "pids[$1]"
}

# Prints with `$@`, then checks the drawer and the rendered pages. The printer and the drawer are
# two virtual printers on one TCP port of two loopback addresses (nerolf keeps one entry a port).
check_receipt() {
  local label=$1; shift
  start_printer "$label-printer" 127.0.0.1:0
  export TILLKIT_NETPORT=$served
  start_printer "$label-drawer" "127.0.0.2:$TILLKIT_NETPORT" --drawer-closes 0
  out=$("$@" FrontDesk Drawer1 2>&1) || fail "$label: $out"
  [ "$out" = printed ] || fail "$label said: $out"
  status=$(vprinter control "${controls[$label-drawer]}" status) || fail "$label: no status from the drawer"
  [[ "$status" == *"drawer open"* ]] || fail "$label: the drawer did not open ($status)"
  stop_printer "$label-drawer"
  # The receipt's job ends when the program closes the printer; wait for its page (10 s at most).
  local pages=$work/$label-printer
  for _ in $(seq 100); do
    ls "$pages"/job-*-page-*.png >/dev/null 2>&1 && break
    sleep 0.1
  done
  stop_printer "$label-printer"
  ls "$pages"/job-*-page-*.png >/dev/null 2>&1 || fail "$label: no page was rendered"
  # The shop's name with é in GBK (A8 A6, in double-byte mode) among the bytes, the QR code on the page.
  cat "$pages"/job-*-page-*.bin | grep -aq $'Tillkit Caf\x1c&\xa8\xa6' || fail "$label: the receipt text is missing"
  decoded=$(zbarimg --quiet --raw "$pages"/job-*-page-*.png 2>/dev/null) || fail "$label: no code on the page"
  [ "$decoded" = "https://example.com/r/42" ] || fail "$label: the QR code reads '$decoded'"
  cp "$pages"/job-*-page-01.png "$work/$label-receipt.png"
  [ -z "${TILLKIT_RECEIPT_PNG_DIR:-}" ] || cp "$work/$label-receipt.png" "$TILLKIT_RECEIPT_PNG_DIR/library-receipt-$label.png"
  echo "ok: $label printed the receipt, its QR code reads back, the drawer opened"
}

nerolf add posprinter FrontDesk 127.0.0.1 >/dev/null
nerolf add cashdrawer Drawer1 127.0.0.2 >/dev/null

# The C program, built exactly as an application's build would.
cp "$examples/receipt.c" "$work/"
(cd "$work" && cc receipt.c $(pkg-config --cflags --libs tillkit-pos)) || fail "receipt.c does not build"
check_receipt c "$work/a.out"

# The Python script with the installed module.
python3 -c 'import tillkit' || fail "python3 does not find tillkit"
check_receipt python python3 "$examples/receipt.py"
