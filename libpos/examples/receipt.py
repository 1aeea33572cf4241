#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A receipt with a QR code on the printer named by the first argument, then the cash drawer named by
the second (if given) kicked open.

    python3 receipt.py FrontDesk Drawer1
"""

import sys

import tillkit

LINES = [
    "\x1b|cA\x1b|bC\x1b|2CTillkit Café\n",
    "\x1b|cA12 Harbour Road\n",
    "\n",
    "Coffee                    2.50\n",
    "Croissant                 1.80\n",
    "Orange juice              3.20\n",
    "\x1b|bCTotal                     7.50\n",
    "\n",
]


def main(argv: list[str]) -> int:
    if len(argv) < 2:
        print(f"usage: receipt.py PRINTER [DRAWER]   (libtillkit-pos {tillkit.version()})", file=sys.stderr)
        return 2
    try:
        with tillkit.PosPrinter(argv[1]) as p:
            if p.rec_near_end:
                print("receipt.py: the paper is running low", file=sys.stderr)
            with p.transaction():  # the receipt reaches the printer whole or not at all
                for line in LINES:
                    p.print_normal(line)
                p.print_barcode("https://example.com/r/42", tillkit.Symbology.QRCODE, height=200, width=200)
                p.print_normal("\n\x1b|cAThank you!\n")
                p.cut_paper(90)
        if len(argv) > 2:
            with tillkit.CashDrawer(argv[2]) as d:
                d.open_drawer()
    except tillkit.PosError as error:
        print(f"receipt.py: {error}", file=sys.stderr)
        return 1
    print("printed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
