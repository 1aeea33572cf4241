# SPDX-License-Identifier: Apache-2.0
"""UnifiedPOS numbers under their names: result codes, stations, symbologies, status values."""

from enum import IntEnum


class ResultCode(IntEnum):
    SUCCESS = 0
    E_CLOSED = 101
    E_CLAIMED = 102
    E_NOTCLAIMED = 103
    E_NOSERVICE = 104
    E_DISABLED = 105
    E_ILLEGAL = 106
    E_NOHARDWARE = 107
    E_OFFLINE = 108
    E_NOEXIST = 109
    E_EXISTS = 110
    E_FAILURE = 111
    E_TIMEOUT = 112
    E_BUSY = 113
    E_EXTENDED = 114


class Extended(IntEnum):
    """ResultCodeExtended of the printer, with ResultCode.E_EXTENDED."""

    COVER_OPEN = 201
    REC_EMPTY = 203
    TOOBIG = 206
    BADFORMAT = 207


class State(IntEnum):
    CLOSED = 1
    IDLE = 2
    BUSY = 3
    ERROR = 4


class Station(IntEnum):
    JOURNAL = 1
    RECEIPT = 2
    SLIP = 4


class Symbology(IntEnum):
    UPCA = 101
    UPCE = 102
    EAN8 = 103
    EAN13 = 104
    ITF = 106
    CODABAR = 107
    CODE39 = 108
    CODE93 = 109
    CODE128 = 110
    PDF417 = 201
    MAXICODE = 202
    DATAMATRIX = 203
    QRCODE = 204
    UQRCODE = 205
    AZTEC = 206


class Alignment(IntEnum):
    """Alignment of barcodes and bitmaps (a number >= 0 is a position in map units)."""

    LEFT = -1
    CENTER = -2
    RIGHT = -3


class TextPosition(IntEnum):
    NONE = -11
    ABOVE = -12
    BELOW = -13


class MapMode(IntEnum):
    DOTS = 1
    TWIPS = 2
    ENGLISH = 3
    METRIC = 4


class Status(IntEnum):
    """StatusUpdateEvent values of the printer and of the cash drawer."""

    DRAWER_CLOSED = 0
    DRAWER_OPEN = 1
    COVER_OPEN = 11
    COVER_OK = 12
    REC_EMPTY = 24
    REC_NEAREMPTY = 25
    REC_PAPEROK = 26
    POWER_ONLINE = 2001
    POWER_OFF = 2002
    POWER_OFFLINE = 2003


#: A bitmap printed at its own width.
BITMAP_AS_IS = -11
#: Wait for ever (claim, wait_for_close).
FOREVER = -1
#: CutPaper's full cut.
FULL_CUT = 100
#: TransactionPrint controls.
TRANSACTION = 11
NORMAL = 12
