#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the kit needs to build (deps/debian-packages.txt) and those only its
# tests need (deps/debian-test-packages.txt) when missing, then configures and builds it with Ninja
# into build/ (with --packages: only the packages). Run by run.sh, test.sh and the other scripts;
# safe to run again. (apt and dpkg are as busy on the cores as a build: installing the tests'
# packages beside the build made it longer by as much as they take alone.)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages of a list (deps/*.txt) that are not installed, one a line.
missing_packages() {
  local pkg
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done <"$1"
}
apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" >&2
}
mapfile -t missing < <(missing_packages "$top/deps/debian-packages.txt")
mapfile -t missing_tests < <(missing_packages "$top/deps/debian-test-packages.txt")
root=0
[[ $(id -u) -eq 0 ]] && root=1
if ((${#missing[@]})); then
  if ((!root)); then
    echo "setup: missing Debian packages (run as root to install them): ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  apt-get update -q >&2
  updated=1
  apt_install "${missing[@]}"
fi

# What only the tests and the package build need: deps/debian-test-packages.txt, debian/control's
# Build-Depends (such as dh-python's sequence: the package build stops on any of them missing, so they
# come from the one list that declares them), npm and the npm packages the tests drive the kit with.
test_packages() {
  if ((${#missing_tests[@]})); then
    if ((!root)); then
      echo "setup: the tests will need more Debian packages (run as root to install them): ${missing_tests[*]}" >&2
    else
      echo "setup: installing ${missing_tests[*]}" >&2
      ((${updated:-0})) || apt-get update -q >&2
      updated=1
      apt_install "${missing_tests[@]}"
    fi
  fi
  if ! (cd "$top" && dpkg-checkbuilddeps >/dev/null 2>&1); then
    if ((!root)); then
      # Only the package build needs them: the kit itself still builds.
      echo "setup: the package build will need more (run as root to install them):" >&2
      (cd "$top" && dpkg-checkbuilddeps) || true
    else
      echo "setup: installing the build dependencies of debian/control" >&2
      ((${updated:-0})) || apt-get update -q >&2
      DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --no-install-recommends "$top" >&2
    fi
  fi
  # npm comes with some builds of Node.js and as a Debian package of its own with Debian's.
  if ! command -v npm >/dev/null && ((root)); then
    echo "setup: installing npm" >&2
    apt_install npm
  fi
  # The npm packages as the lockfiles pin them (only when they changed).
  local interop
  for interop in "$top/printd/interop" "$top/opos/vprinter/interop"; do
    if command -v npm >/dev/null && ! cmp -s "$interop/package-lock.json" "$interop/node_modules/.installed-lock"; then
      echo "setup: npm ci in ${interop#"$top/"}" >&2
      (cd "$interop" && npm ci --no-audit --no-fund --loglevel=error >&2 &&
        cp package-lock.json node_modules/.installed-lock)
    fi
  done
}
test_packages
# TILLKIT_BUILT: test.sh has just built build/, and the scripts it runs beside one another (the package
# test, the style check) call this for the packages only: two Ninjas on one build folder at once could
# garble its logs.
if [[ "${1:-}" == --packages || -n ${TILLKIT_BUILT:-} ]]; then exit 0; fi

# The compiler and linker flags of Debian's package build (dpkg-buildflags, hardened as debian/rules
# asks; CPPFLAGS go into the compiler flags, as debhelper hands them to CMake), so that the package
# build (debian/rules) takes this build's objects from the compiler cache.
export DEB_BUILD_MAINT_OPTIONS
DEB_BUILD_MAINT_OPTIONS=$(sed -n 's/^export DEB_BUILD_MAINT_OPTIONS *= *//p' "$top/debian/rules")
eval "$(cd "$top" && dpkg-buildflags --export=sh)"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_C_COMPILER_LAUNCHER="$top/scripts/ccache-compile" -DCMAKE_CXX_COMPILER_LAUNCHER="$top/scripts/ccache-compile" >/dev/null
cmake --build "$top/build" -j "$(nproc)" >&2

# The CUPS filters of the kit's printers go where CUPS looks for filters, and the printers'
# descriptions where CUPS lists models (lpinfo -m; lpadmin -m tillkit/KT27C.ppd makes a queue), when
# CUPS is installed and this runs as root (README.md says how to do it by hand).
if [[ $(id -u) -eq 0 && -d /usr/lib/cups/filter ]]; then
  filter_dir=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)/filter
  for filter in rastertotill texttotill; do
    if ! cmp -s "$top/build/dist/$filter" "$filter_dir/$filter"; then
      echo "setup: installing the CUPS filter $filter_dir/$filter" >&2
      install -m 0755 "$top/build/dist/$filter" "$filter_dir/$filter"
    fi
  done
  model_dir=$(cups-config --datadir 2>/dev/null || echo /usr/share/cups)/model/tillkit
  install -d -m 0755 "$model_dir"
  for description in "$top/drivers/Windows x64"/KT*.GPD; do
    name=$(basename "$description" .GPD).ppd
    if ! cmp -s "$description" "$model_dir/$name"; then
      echo "setup: installing the printer description $model_dir/$name" >&2
      install -m 0644 "$description" "$model_dir/$name"
    fi
  done
fi
