#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The style and static checks of the kit's C and C++ (docs/testing.md): every file git knows in the
# clang-format style of .clang-format, and clang-tidy (.clang-tidy) clean over every translation unit
# of the build in build/ (scripts/setup.sh makes it; this brings it up to date first: a unit's cache
# key takes the headers Ninja saw it include when it last compiled it). Units found clean before are
# not checked again (the cache is in /var/cache/tillkit-test/clang-tidy, or TILLKIT_LINT_CACHE).
#   scripts/lint.sh            both
#   scripts/lint.sh --format   the formatting only (no build needed)
#   scripts/lint.sh --tidy     clang-tidy only (test.sh checks the formatting on its own first)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

if [[ ${1:-} != --tidy ]]; then
  mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
  if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "lint: files above are not in the kit's style; clang-format -i FILE... rewrites them" >&2
    exit 1
  fi
  [[ ${1:-} == --format ]] && exit 0
fi

if [[ ! -f "$top/build/compile_commands.json" ]]; then
  echo "lint: no build/compile_commands.json; run scripts/setup.sh first" >&2
  exit 1
fi
# Brings build/ up to date (a no-op when it is, as after scripts/setup.sh): the cache key of a unit
# takes the headers its last compile read. (ninja -n cannot tell: CMake's glob check always runs.)
# Under test.sh (TILLKIT_BUILT) its set-up has just built it, and the package test may be reading it.
if [[ -z ${TILLKIT_BUILT:-} ]] && ! nice ninja -C "$top/build" >&2; then
  echo "lint: build/ does not build; clang-tidy needs it up to date" >&2
  exit 1
fi
python3 "$top/scripts/clang_tidy_cached.py" "$top/build" "$top" \
  "${TILLKIT_LINT_CACHE:-/var/cache/tillkit-test/clang-tidy}" 2
