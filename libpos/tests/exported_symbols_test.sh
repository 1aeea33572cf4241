#!/bin/sh
# Fails when the library exports any symbol that is not tk_ (the kit's C++ inside must stay hidden,
# or programs would bind to it and a later release could not change it), or when it exports none.
set -u
library=${1:?usage: exported_symbols_test.sh LIBRARY}
symbols=$(nm -D --defined-only "$library" | awk '{ print $NF }') || { echo "nm failed on $library"; exit 1; }
[ -n "$symbols" ] || { echo "$library exports nothing"; exit 1; }
foreign=$(printf '%s\n' "$symbols" | grep -v '^tk_')
if [ -n "$foreign" ]; then
  echo "$library exports symbols outside tk_:"
  printf '%s\n' "$foreign"
  exit 1
fi
printf '%s\n' "$symbols" | grep -qx tk_posprinter_open || { echo "tk_posprinter_open is not exported"; exit 1; }
echo "$(printf '%s\n' "$symbols" | wc -l) symbols, all tk_"
