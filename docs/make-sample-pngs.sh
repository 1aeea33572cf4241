#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Prints each of the test dialog's nine samples with `nerolf print` to a file printer in a
# throw-away prefix and renders it on the virtual 80 mm printer into docs/sample-NAME.png.
#   docs/make-sample-pngs.sh [BUILD_DIR]    (default: build)
set -eu
docs=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "${1:-build}/dist" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export TILLKIT_PREFIX="$work/prefix" TILLKIT_WOW64=0 TILLKIT_CLOCK="2024-12-24 15:07:09"
cd "$dist"  # nerolf finds Bmp/Lion.bmp here
./nerolf add posprinter P1 LPT1 >/dev/null
mkdir -p "$TILLKIT_PREFIX/dosdevices"
ln -s "$work/paper.bin" "$TILLKIT_PREFIX/dosdevices/lpt1"

# A small file for the file transfer: ESC @, the printable ASCII bytes and a partial cut, which
# the printer obeys as they stand.
printf '\033@Raw bytes through DirectIO:\n' >"$work/bytes.bin"
printf 'Bytes 0x20 to 0x7e:\n %s\n\n' "$(printf '%s' ' !"#$%&'"'"'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~')" >>"$work/bytes.bin"
printf '\035V\001' >>"$work/bytes.bin"

for sample in sample merchant customer receipt atm account logo barcode "file=$work/bytes.bin"; do
  name=${sample%%=*}
  : >"$work/paper.bin"
  # The barcode sample tells of the two symbologies the printer refuses for their data.
  ./nerolf print P1 "$sample" --cut full || [ "$name" = barcode ]
  ./vprinter render "$work/paper.bin" -o "$docs/sample-$name.png"
done
