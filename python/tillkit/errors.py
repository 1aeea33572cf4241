# SPDX-License-Identifier: Apache-2.0
"""The exception every failed call raises."""

from __future__ import annotations

from .codes import Extended, ResultCode


def _name(enum: type, value: int) -> str:
    try:
        return enum(value).name
    except ValueError:
        return str(value)


class PosError(Exception):
    """A call that did not return OPOS_SUCCESS.

    result_code is the UnifiedPOS ResultCode, extended the ResultCodeExtended (0 unless result_code
    is ResultCode.E_EXTENDED) and reason the library's words for why.
    """

    def __init__(self, result_code: int, extended: int, reason: str) -> None:
        self.result_code = result_code
        self.extended = extended
        self.reason = reason
        code = "OPOS_" + _name(ResultCode, result_code)
        if result_code == ResultCode.E_EXTENDED:
            code += "/OPOS_EPTR_" + _name(Extended, extended)
        super().__init__(f"{code}: {reason}" if reason else code)
