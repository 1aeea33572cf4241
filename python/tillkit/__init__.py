# SPDX-License-Identifier: Apache-2.0
"""The kit's receipt printers and cash drawers for Python, by their names in the OPOS store.

    import tillkit
    with tillkit.PosPrinter("FrontDesk") as p:
        p.print_normal("Coffee      2.50\\n")
        p.print_barcode("https://example.com/r/42", tillkit.Symbology.QRCODE, height=200, width=200)
        p.cut_paper(90)

A thin layer over libtillkit-pos (C): the same devices, result codes and reasons. A handle belongs to
the thread that made it; its events are delivered on that thread by dispatch_events() or events().
"""

from ._native import library as _library
from .cashdrawer import CashDrawer
from .codes import (BITMAP_AS_IS, FOREVER, FULL_CUT, NORMAL, TRANSACTION, Alignment, Extended, MapMode,
                    ResultCode, State, Station, Status, Symbology, TextPosition)
from .errors import PosError
from .posprinter import PosPrinter


def version() -> str:
    """The version of the C library in use."""
    return _library().tk_version().decode()


__all__ = [
    "BITMAP_AS_IS", "FOREVER", "FULL_CUT", "NORMAL", "TRANSACTION", "Alignment", "CashDrawer", "Extended",
    "MapMode", "PosError", "PosPrinter", "ResultCode", "State", "Station", "Status", "Symbology",
    "TextPosition", "version",
]
