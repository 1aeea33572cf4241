#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Draws the print service's desktop windows for docs/print-service.md: the consent dialog, in English
# and in Chinese, as its Qt host draws it (a script's shot), and the tray icon's menu, in both
# languages, on a till with two LDNs and a kit CUPS queue whose cover is open (printd_tray_test with a
# CUPS scheduler of its own, which runs the built printd-tray --shot-menu):
#   sh docs/make-printd-pngs.sh        (after building printd-consent, printd-tray and printd_tray_test)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
consent() {  # language, png
  printf 'wait 1000\nshot %s\nclick 7\n' "$top/docs/$2" >"$work/script"
  TILLKIT_PREFIX=$work TILLKIT_UILANG=$1 QT_QPA_PLATFORM=offscreen \
    "$top/build/dist/printd-consent" --script "$work/script" https://pos.example.com >/dev/null
}
consent 0x0409 printd-consent.png
consent 0x0804 printd-consent-zh.png
TILLKIT_PRINTD_PNGS=$top/docs QT_QPA_PLATFORM=offscreen \
  "$top/build/printd/desktop/printd_tray_test" --gtest_filter='TrayMenu.ShotOfTheMenu' >/dev/null
