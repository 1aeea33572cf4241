#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Draws the menu icons at the usual sizes from their SVG pictures (needs rsvg-convert, Debian package
# librsvg2-bin). The PNGs are kept in the tree, so building the package needs no drawing tool.
set -e
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$size"
  for icon in tillkit-nerolf tillkit-harvo; do
    rsvg-convert -w "$size" -h "$size" "$icon.svg" -o "$size/$icon.png"
  done
done
