#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A receipt as a whole process, three ways, to `vprinter serve` over TCP: open → claim → enable →
# 40 lines → a QR code → cut → close
#   c       bench/pos_receipt40.c with libtillkit-pos (it asks the printer's status before printing)
#   python  bench/pos_receipt40.py with the tillkit module
#   node    bench/pos_receipt40.mjs with the npm library node-thermal-printer (bytes only)
# The three take turns, RUNS rounds, so that they share whatever else the machine does. Prints, as
# JSON lines, each one's median and 90th percentile of wall time in ms, and the median ratios to node.
# Every receipt must reach the paper: the pages are counted at the end.
# Usage: bench/pos_library_bench.sh [RUNS]   (after `ninja pos_receipt40_bench vprinter nerolf` and
# `npm ci` in opos/vprinter/interop; RUNS defaults to 30)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
runs=${1:-30}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export TILLKIT_PREFIX="$work/prefix"
export TILLKIT_POS_LIBRARY="$build/libpos/libtillkit-pos.so.1" PYTHONPATH="$top/python"
export NODE_PATH="$top/opos/vprinter/interop/node_modules"
[ -d "$NODE_PATH/node-thermal-printer" ] || { echo "npm ci in opos/vprinter/interop first" >&2; exit 1; }

mkdir -p "$work/paper"
"$build/dist/vprinter" serve --listen 127.0.0.1:0 --out "$work/paper" >"$work/vprinter.out" 2>/dev/null &
vprinter_pid=$!
for _ in $(seq 100); do grep -q listening "$work/vprinter.out" && break; sleep 0.05; done
export TILLKIT_NETPORT=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/vprinter.out")
"$build/dist/nerolf" add posprinter Front 127.0.0.1 >/dev/null

run() {
  case $1 in
    c) "$build/libpos/pos_receipt40_bench" Front ;;
    python) /usr/bin/python3 "$top/bench/pos_receipt40.py" Front ;;
    node) node "$top/bench/pos_receipt40.mjs" "$TILLKIT_NETPORT" ;;
  esac
}

for variant in c python node; do run $variant; done  # warm the caches once
for _ in $(seq "$runs"); do
  for variant in c python node; do
    start=$(date +%s%N)
    run $variant
    echo $(( ($(date +%s%N) - start) / 1000 )) >>"$work/$variant.us"
  done
done

# Every receipt a page: 3 warm-up receipts and 3 a round (the last job's page is written at the end).
want=$((3 * runs + 3))
for _ in $(seq 200); do [ "$(ls "$work/paper" | grep -c 'page-01\.png$')" -ge "$want" ] && break; sleep 0.05; done
kill -TERM "$vprinter_pid"; wait "$vprinter_pid" || true
pages=$(ls "$work/paper" | grep -c 'page-01\.png$' || true)
[ "$pages" -eq "$want" ] || { echo "only $pages of $want receipts were printed" >&2; exit 1; }

python3 - "$work" "$runs" <<'PY'
import json, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
times = {v: sorted(int(x) / 1000 for x in open(f"{work}/{v}.us")) for v in ("c", "python", "node")}
median = {v: statistics.median(t) for v, t in times.items()}
for v, t in times.items():
    print(json.dumps({"variant": v, "runs": runs, "median_ms": round(median[v], 1),
                      "p90_ms": round(t[int(0.9 * (len(t) - 1))], 1)}))
print(json.dumps({"c_over_node": round(median["c"] / median["node"], 2),
                  "python_over_node": round(median["python"] / median["node"], 2)}))
PY
