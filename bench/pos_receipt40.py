# SPDX-License-Identifier: Apache-2.0
"""One whole receipt as a Python application prints it with tillkit, for bench/pos_library_bench.sh:
open, claim, enable, 40 item lines, a QR code, a cut, close. Usage: python3 pos_receipt40.py LDN"""
import sys

import tillkit

with tillkit.PosPrinter(sys.argv[1]) as p:
    for i in range(1, 41):
        p.print_normal(f"Item {i:02d}                          {i % 10:2d}.{i * 7 % 100:02d}\n")
    p.print_barcode("https://example.com/r/42", tillkit.Symbology.QRCODE, height=200, width=200)
    p.cut_paper(90)
