#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copies the tree's source into DEST (made empty first): the files git knows, committed or not, and
# nothing built or ignored. What the package build and autopkgtest are given.
#   source-copy.sh DEST
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dest=${1:?usage: source-copy.sh DEST}
rm -rf "$dest"
mkdir -p "$dest"
(cd "$top" && git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [[ -e $f || -L $f ]] && printf '%s\0' "$f"
done | tar --null -T - -cf -) | tar -x -C "$dest"
