# SPDX-License-Identifier: Apache-2.0
"""tillkit.PosPrinter: a receipt printer of the OPOS store."""

from __future__ import annotations

import contextlib
import os
from typing import Iterator, Union

from ._device import _Device, _text
from .codes import BITMAP_AS_IS, FULL_CUT, NORMAL, TRANSACTION, Alignment, Station, Symbology, TextPosition


def _long_property(name: str, doc: str, boolean: bool = False, settable: bool = False) -> property:
    def get(self: "PosPrinter"):
        value = self._get(name)
        return bool(value) if boolean else value

    def put(self: "PosPrinter", value: int) -> None:
        self._check("set_long", name.encode(), int(value))

    return property(get, put if settable else None, doc=doc)


class PosPrinter(_Device):
    """The POSPrinter named ldn in the OPOS store, opened by the constructor.

    As a context manager it is claimed and enabled on entry, and released and closed at exit::

        with tillkit.PosPrinter("FrontDesk") as p:
            p.print_normal("Coffee      2.50\\n")

    Every failed call raises PosError. Text is str (UnifiedPOS escape sequences such as "\\x1b|bC"
    work in it); a character the printer's code page cannot print raises PosError (E_ILLEGAL).
    """

    _prefix = "tk_posprinter_"

    async_mode = _long_property("AsyncMode", "Print calls queue and return at once.", True, True)
    map_mode = _long_property("MapMode", "The unit of sizes and positions (MapMode).", settable=True)
    rec_line_chars = _long_property("RecLineChars", "Characters per receipt line.", settable=True)
    rec_line_spacing = _long_property("RecLineSpacing", "Line spacing in map units.", settable=True)
    rec_line_height = _long_property("RecLineHeight", "Line height in map units.")
    rec_line_width = _long_property("RecLineWidth", "Line width in map units.")
    rec_lines_to_paper = _long_property("RecLinesToPaper", "Lines between the print head and the cutter.")
    rec_empty = _long_property("RecEmpty", "The receipt paper is out.", True)
    rec_near_end = _long_property("RecNearEnd", "The receipt paper is running low.", True)
    cover_open = _long_property("CoverOpen", "The cover is open.", True)
    power_state = _long_property("PowerState", "The printer's power (PowerState).")
    power_notify = _long_property("PowerNotify", "Power events wanted (set before enabling).", settable=True)
    cap_power_reporting = _long_property("CapPowerReporting", "How the printer's power can be known.")
    cap_rec_present = _long_property("CapRecPresent", "The printer has a receipt station.", True)
    cap_rec_papercut = _long_property("CapRecPapercut", "The printer can cut.", True)
    cap_rec_left90 = _long_property("CapRecLeft90", "The printer can print turned.", True)
    cap_rec_empty_sensor = _long_property("CapRecEmptySensor", "Paper out can be known.", True)
    cap_rec_near_end_sensor = _long_property("CapRecNearEndSensor", "Low paper can be known.", True)
    cap_cover_sensor = _long_property("CapCoverSensor", "An open cover can be known.", True)

    def get_long(self, name: str) -> int:
        """Any property by its UnifiedPOS name ("RecEmpty", "ResultCode"…)."""
        return self._get(name)

    def set_long(self, name: str, value: int) -> None:
        self._check("set_long", name.encode(), int(value))

    def print_normal(self, text: str, station: int = Station.RECEIPT) -> None:
        self._check("print_normal", int(station), _text(text, "the text"))

    def print_barcode(self, data: str, symbology: int, height: int = 200, width: int = 200,
                      alignment: int = Alignment.CENTER, text_position: int = TextPosition.NONE,
                      station: int = Station.RECEIPT) -> None:
        """A barcode or 2D symbol; height and width in map units (dots unless map_mode says else)."""
        self._check("print_barcode", int(station), _text(data, "the barcode data"), int(symbology), int(height),
                    int(width), int(alignment), int(text_position))

    def print_bitmap(self, path: Union[str, os.PathLike], width: int = BITMAP_AS_IS,
                     alignment: int = Alignment.CENTER, station: int = Station.RECEIPT) -> None:
        """A BMP file, scaled to width (BITMAP_AS_IS: as it is)."""
        self._check("print_bitmap", int(station), os.fsencode(path), int(width), int(alignment))

    def print_memory_bitmap(self, bmp: bytes, width: int = BITMAP_AS_IS, alignment: int = Alignment.CENTER,
                            station: int = Station.RECEIPT) -> None:
        """The bytes of a BMP file."""
        data = bytes(bmp)
        self._check("print_memory_bitmap", int(station), data, len(data), int(width), int(alignment))

    def cut_paper(self, percentage: int = FULL_CUT) -> None:
        self._check("cut_paper", int(percentage))

    def transaction_print(self, control: int, station: int = Station.RECEIPT) -> None:
        self._check("transaction_print", int(station), int(control))

    def clear_output(self) -> None:
        self._check("clear_output")

    @contextlib.contextmanager
    def transaction(self, station: int = Station.RECEIPT) -> Iterator["PosPrinter"]:
        """Collects the output of the block and prints it as one piece when the block ends well."""
        self.transaction_print(TRANSACTION, station)
        try:
            yield self
        except BaseException:
            # The collected output is dropped, then the emptied transaction ends, printing nothing.
            with contextlib.suppress(Exception):
                self.clear_output()
                self.transaction_print(NORMAL, station)
            raise
        self.transaction_print(NORMAL, station)
