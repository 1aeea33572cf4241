#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Renders what the receipt queues' test jobs sent to their printers (drivers/receipt_queues_test.cpp,
# a private CUPS with CUPS's own filters and the kit's) as the printer prints it, for docs/cups.md:
#   sh docs/make-cups-pngs.sh        (after building receipt_queues_test and vprinter)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
TILLKIT_CUPS_SAMPLES=$samples "$top/build/drivers/receipt_queues_test" --gtest_filter='ReceiptQueues.*' >/dev/null
render() {  # sample, png, paper
  "$top/build/dist/vprinter" render "$samples/$1.bin" -o "$top/docs/$2" --paper "$3"
}
render kt27c-logo.png_-o_ppi_203 cups-logo.png 80
render kt27c-receipt.pdf cups-receipt-pdf.png 80
render kt27c-receipt.txt cups-text.png 80
render kt27c-receipt.txt_-o_TextPrinting_Raster cups-text-as-picture.png 80
render kt21-chinese.txt cups-chinese-58mm.png 58
