#!/usr/bin/env bash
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

comment_of() {  # the line comment of a file's language, or nothing for files that are not code
  case "$1" in
    *.cpp | *.h | *.c | *.mjs | *.js) echo "//" ;;
    *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | debian/rules) echo "#" ;;
    packaging/bin/* | debian/tests/* | scripts/* | .ci/*)
      case "$1" in *.md | *.txt | */control) ;; *) echo "#" ;; esac ;;
  esac
}

missing=()
while IFS= read -r -d '' file; do
  [[ -f $top/$file && ! -L $top/$file ]] || continue
  comment=$(comment_of "$file")
  [[ -n $comment ]] || continue
  head -n 3 "$top/$file" | grep -q "$tag" && continue
  if ((add)); then
    if head -n 1 "$top/$file" | grep -q '^#!'; then
      sed -i "1a $comment $tag" "$top/$file"
    else
      sed -i "1i $comment $tag" "$top/$file"
    fi
  else
    missing+=("$file")
  fi
done < <(cd "$top" && git ls-files -z --cached --others --exclude-standard)
if ((${#missing[@]})); then
  printf 'no licence header: %s\n' "${missing[@]}" >&2
  exit 1
fi
