#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every source file of the kit names its licence in its first lines (after a "#!" line):
#   // SPDX-License-Identifier: Apache-2.0     C, C++, JavaScript
#   # SPDX-License-Identifier: Apache-2.0      shell, Python, CMake, make
# licence-headers.sh          lists the files without it (exit status 1 when there are any)
# licence-headers.sh --add    adds it to them
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tag="SPDX-License-Identifier: Apache-2.0"
add=0
[[ ${1:-} == --add ]] && add=1
cd "$top"

comment=  # set by comment_of: the line comment of a file's language, empty for files that are not code
comment_of() {
  comment=
  case "$1" in
    *.cpp | *.h | *.c | *.mjs | *.js) comment="//" ;;
    *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | debian/rules) comment="#" ;;
    packaging/bin/* | debian/tests/* | scripts/* | .ci/*)
      case "$1" in *.md | *.txt | */control) ;; *) comment="#" ;; esac ;;
  esac
}

code=() missing=()
while IFS= read -r -d '' file; do
  [[ -f $file && ! -L $file ]] || continue
  comment_of "$file"
  [[ -n $comment ]] || continue
  if [[ -s $file ]]; then code+=("$file"); else missing+=("$file"); fi
done < <(git ls-files -z --cached --others --exclude-standard)
# One pass over the first three lines of every code file.
mapfile -t -O "${#missing[@]}" missing < <(((${#code[@]})) && awk -v tag="$tag" '
  FNR == 1 { if (NR > 1 && !found) print previous; found = 0; previous = FILENAME }
  FNR <= 3 && index($0, tag) { found = 1 }
  FNR > 3 { nextfile }
  END { if (NR > 0 && !found) print previous }' "${code[@]}")
if ((add)); then
  for file in "${missing[@]}"; do
    comment_of "$file"
    if head -n 1 "$file" | grep -q '^#!'; then
      sed -i "1a $comment $tag" "$file"
    else
      sed -i "1i $comment $tag" "$file"
    fi
  done
elif ((${#missing[@]})); then
  printf 'no licence header: %s\n' "${missing[@]}" >&2
  exit 1
fi
