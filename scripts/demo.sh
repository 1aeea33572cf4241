#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A short headless tour of the kit on a throw-away prefix: the OPOS store through nerolf's commands, its
# window driven by a script and a printer started through the OPOS control; the printer driver setup
# through harvo's commands; then a virtual receipt printer (vprinter serve) on a free loopback port,
# which prints the Merchant copy and a receipt with a QR code as PNG pages and opens its cash drawer.
set -euo pipefail
dist=${1:?usage: demo.sh DIST_DIR}
export TILLKIT_PREFIX=${TILLKIT_PREFIX:-$(mktemp -d /tmp/tillkit-demo-XXXXXX)}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The kit's own spooler, so that the demo's printers never land in the machine's CUPS.
export TILLKIT_SPOOLER=${TILLKIT_SPOOLER:-embedded}
cd "$dist"
step() { printf '\n$ %s\n' "$*"; "$@" || true; }

echo "tillkit demo, machine state in $TILLKIT_PREFIX"
step ./nerolf add posprinter ReceiptPrinter COM1 9600 none
step ./nerolf add cashdrawer Drawer 192.168.1.50
step ./nerolf add posprinter Kitchen LPT1
step ./nerolf add posprinter Again COM1
step ./nerolf configure ReceiptPrinter COM3 115200 even
step ./nerolf list
printf '\n$ ./nerolf --script -   (select the printer, look at the panel, open the add dialog)\n'
./nerolf --script - <<'SCRIPT' || true
tree ReceiptPrinter
dump 1000
dump 1001
click 1010
type 1028 Front
select 1000 5
click 1
SCRIPT
step ./nerolf list
printf '\n$ ./nerolf print Kitchen sample   (LPT1 is a file here; every control call traced)\n'
mkdir -p "$TILLKIT_PREFIX/dosdevices"
: >"$TILLKIT_PREFIX/paper.bin"
ln -sfn "$TILLKIT_PREFIX/paper.bin" "$TILLKIT_PREFIX/dosdevices/lpt1"
TILLKIT_OPOS_TRACE="$TILLKIT_PREFIX/opos-trace.txt" ./nerolf print Kitchen sample || true
cat "$TILLKIT_PREFIX/opos-trace.txt"
printf 'bytes sent to the printer: '
od -An -tx1 "$TILLKIT_PREFIX/paper.bin"
step ./harvo detect
step ./harvo install LM440-D --port LPT1:
step ./harvo install LM440-D --default
step ./harvo printers

printf '\n$ ./vprinter serve --listen 127.0.0.1:0 --control 127.0.0.1:0 --out %s &\n' "$TILLKIT_PREFIX/pages"
mkdir -p "$TILLKIT_PREFIX/pages"
./vprinter serve --listen 127.0.0.1:0 --control 127.0.0.1:0 --out "$TILLKIT_PREFIX/pages" \
  >"$TILLKIT_PREFIX/vprinter.txt" 2>&1 &
vprinter_pid=$!
trap 'kill "$vprinter_pid" 2>/dev/null || true' EXIT
# Port 0: the system picks free ports, which the printer names on its first lines.
for _ in $(seq 100); do
  grep -q '^listening on ' "$TILLKIT_PREFIX/vprinter.txt" && break
  kill -0 "$vprinter_pid" 2>/dev/null || break
  sleep 0.05
done
cat "$TILLKIT_PREFIX/vprinter.txt"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$TILLKIT_PREFIX/vprinter.txt")
control=$(sed -n 's/^control on \(.*\)$/\1/p' "$TILLKIT_PREFIX/vprinter.txt")
if [[ -z "$port" ]]; then
  echo "the virtual printer did not start" >&2
  exit 1
fi
# An IPv4 port is a connection to TILLKIT_NETPORT (9100 unless set) at that address.
export TILLKIT_NETPORT=$port
step ./nerolf add posprinter Counter 127.0.0.1
# The drawer hangs on the printer's kick-out connector, so its entry shares the printer's port. nerolf
# keeps one entry a port; the drawer is added on another address, then moved to the printer's with
# the registry tool.
step ./nerolf add cashdrawer Till 127.0.0.2
drawers='HKLM\SOFTWARE\Wow6432Node\OLEforRetail\ServiceOPOS\CashDrawer'
drawer_key=$(./reg query "$drawers" /v Till | awk '$1 == "Till" { print $3 }')
step ./reg add "$drawers\\$drawer_key" /v Port /d IP_127.0.0.1 /f
step ./nerolf list
step ./nerolf print Counter merchant
step ./vprinter sample "$TILLKIT_PREFIX/receipt-with-qr.bin"
step ./nerolf print Counter "file=$TILLKIT_PREFIX/receipt-with-qr.bin"
step ./nerolf drawer Till open
step ./vprinter control "$control" status
printf '\n$ kill %s   (the printer finishes its jobs and stops)\n' "$vprinter_pid"
kill "$vprinter_pid"
wait "$vprinter_pid" || true
trap - EXIT

echo
echo "The registry hive: $TILLKIT_PREFIX/registry/HKLM.reg"
echo "The pages the virtual printer made (with the bytes that printed each beside it, as .bin):"
ls -1 "$TILLKIT_PREFIX"/pages/*.png
echo "The demo's prefix (TILLKIT_PREFIX): $TILLKIT_PREFIX"
