#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Fails when the library exports any symbol that is not tk_ (the kit's C++ inside must stay hidden,
# or programs would bind to it and a later release could not change it), or when a function the
# header declares is not exported (a program using it would not link).
set -u
library=${1:?usage: exported_symbols_test.sh LIBRARY HEADER}
header=${2:?usage: exported_symbols_test.sh LIBRARY HEADER}
symbols=$(nm -D --defined-only "$library" | awk '{ print $NF }') || { echo "nm failed on $library"; exit 1; }
[ -n "$symbols" ] || { echo "$library exports nothing"; exit 1; }
foreign=$(printf '%s\n' "$symbols" | grep -v '^tk_')
if [ -n "$foreign" ]; then
  echo "$library exports symbols outside tk_:"
  printf '%s\n' "$foreign"
  exit 1
fi
declared=$(grep -o '^TK_API [^(]*\btk_[a-z0-9_]*(' "$header" | grep -o 'tk_[a-z0-9_]*' | sort -u)
[ -n "$declared" ] || { echo "$header declares no tk_ function"; exit 1; }
missing=$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$symbols" | sort -u))
if [ -n "$missing" ]; then
  echo "$library lacks functions $header declares:"
  printf '%s\n' "$missing"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) symbols, all tk_"
