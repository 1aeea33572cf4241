#!/usr/bin/env bash
# Installs the Debian packages the kit needs (when missing), then configures and builds it with Ninja
# into build/ (with --packages: only the packages). Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < "$top/deps/debian-packages.txt"
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing Debian packages (run as root to install them): ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2
  apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi
if [[ "${1:-}" == --packages ]]; then exit 0; fi

if [[ ! -f "$top/build/build.ninja" ]]; then
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$top/build" -j "$(nproc)" >&2

# The CUPS filter of the kit's printers goes where CUPS looks for filters, when CUPS is installed and
# this runs as root (README.md says how to do it by hand).
filter_dir=/usr/lib/cups/filter
if [[ $(id -u) -eq 0 && -d $filter_dir ]] && ! cmp -s "$top/build/dist/rastertotill" "$filter_dir/rastertotill"; then
  echo "setup: installing the CUPS filter $filter_dir/rastertotill" >&2
  install -m 0755 "$top/build/dist/rastertotill" "$filter_dir/rastertotill"
fi
