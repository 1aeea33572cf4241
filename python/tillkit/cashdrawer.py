# SPDX-License-Identifier: Apache-2.0
"""tillkit.CashDrawer: a cash drawer of the OPOS store."""

from __future__ import annotations

import ctypes
from typing import Optional

from ._device import _Device


class CashDrawer(_Device):
    """The CashDrawer named ldn in the OPOS store, opened by the constructor; as a context manager
    claimed and enabled on entry, released and closed at exit::

        with tillkit.CashDrawer("Drawer1") as d:
            d.open_drawer()
            d.wait_for_close(timeout=30)
    """

    _prefix = "tk_cashdrawer_"

    def open_drawer(self) -> None:
        """Kicks the drawer open."""
        self._check("open_drawer")

    @property
    def drawer_opened(self) -> bool:
        opened = ctypes.c_int()
        self._check("drawer_opened", ctypes.byref(opened))
        return bool(opened.value)

    @property
    def cap_status(self) -> bool:
        """Whether the drawer's port can tell open from shut."""
        return bool(self._get("CapStatus"))

    @property
    def claimed(self) -> bool:
        return bool(self._get("Claimed"))

    def wait_for_close(self, timeout: Optional[float] = None) -> None:
        """Waits until the drawer is shut; PosError (E_TIMEOUT) when it was not within timeout seconds."""
        self._check("wait_for_close", self._milliseconds(timeout))
