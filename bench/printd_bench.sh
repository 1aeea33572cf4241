#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The print service as a page meets it: the real qz-tray client (Node) printing 2 KB receipts through
# tillkit-printd to the virtual printer as an LDN over TCP. Prints, as JSON lines:
#   latency     qz.print() to its resolved promise, one receipt after the other (the promise resolves
#               once the receipt's last byte was written to the printer's socket): median, 99th percentile
#   throughput  50 connections x 20 receipts sent at once: receipts per second
#   pictures    a 576 x 1600 PNG receipt and an 80 x 200 mm PDF receipt (pixel printing), 100 each:
#               median and 99th percentile from qz.print() to its resolved promise
#   idle RSS    the service's resident memory after start, and after the runs
# Usage: bench/printd_bench.sh [JOBS]   (after a build; JOBS defaults to 1000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dist="$top/build/dist"
jobs=${1:-1000}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export TILLKIT_PREFIX="$work/prefix"

"$dist/vprinter" serve --listen 127.0.0.1:0 --out "$work/paper" >"$work/vprinter.out" 2>/dev/null &
for _ in $(seq 100); do grep -q listening "$work/vprinter.out" && break; sleep 0.05; done
export TILLKIT_NETPORT=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/vprinter.out")
"$dist/nerolf" add posprinter Front 127.0.0.1 >/dev/null
"$dist/printd" allow https://shop.example >/dev/null

"$dist/printd" --port 0 2>"$work/printd.log" &
printd_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/printd.log" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on ws:\/\/localhost:\([0-9]*\).*/\1/p' "$work/printd.log")
rss() { awk '/^VmRSS/ {print $2}' "/proc/$printd_pid/status"; }
sleep 1
echo "{\"idleRssKiB\": $(rss)}"

"$top/build/printd/make_printd_receipts" "$work"
cat >"$work/steps.json" <<STEPS
[{"do":"connect","origin":"https://shop.example"},
 {"do":"latency","jobs":$jobs,"bytes":2048,"printer":"Front"},
 {"do":"latency","jobs":100,"printer":"Front","picture":"$work/receipt.png","format":"image"},
 {"do":"latency","jobs":100,"printer":"Front","picture":"$work/receipt.pdf","format":"pdf"},
 {"do":"disconnect"},
 {"do":"load","connections":50,"receipts":20,"bytes":2048,"printer":"Front","origin":"https://shop.example"}]
STEPS
node "$top/printd/interop/qz_steps.mjs" --port "$port" "$work/steps.json" |
  node -e '
    const lines = require("fs").readFileSync(0, "utf8").trim().split("\n").map(JSON.parse);
    for (const l of lines) {
      if (!l.ok) { console.log(JSON.stringify(l)); process.exitCode = 1; continue; }
      if (l.result && l.result.medianMs !== undefined) console.log(JSON.stringify({latency: l.result}));
      if (l.result && l.result.seconds !== undefined)
        console.log(JSON.stringify({throughput: {receipts: l.result.accepted, seconds: l.result.seconds,
                                                 perSecond: Math.round(l.result.accepted / l.result.seconds)}}));
    }'
sleep 2
echo "{\"rssAfterRunsKiB\": $(rss)}"
