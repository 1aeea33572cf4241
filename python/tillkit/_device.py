# SPDX-License-Identifier: Apache-2.0
"""What the printer and the drawer share: the handle, its life, results, properties and events."""

from __future__ import annotations

import collections
import ctypes
import select
import time
from typing import Callable, Iterator, Optional

from . import _native
from .codes import FOREVER, ResultCode
from .errors import PosError


def _text(text: str, what: str) -> bytes:
    """A str as the UTF-8 the library takes; a NUL would end the C string early, so it is refused."""
    if not isinstance(text, str):
        raise TypeError(f"{what} must be str, not {type(text).__name__}")
    if "\0" in text:
        raise PosError(ResultCode.E_ILLEGAL, 0, f"{what} holds a NUL character")
    # Lone surrogates go through as bytes the library refuses with its reason.
    return text.encode("utf-8", "surrogatepass")


class _Device:
    """One open device of the OPOS store. Use it from the thread that made it."""

    _prefix = ""  # "tk_posprinter_" or "tk_cashdrawer_"

    def __init__(self, ldn: str, claim_timeout: float = 1.0) -> None:
        self._lib = _native.library()
        self._handle = ctypes.c_void_p()
        self._claim_timeout = claim_timeout
        self._callback: Optional[Callable[[int], None]] = None
        self._c_callback = None  # kept alive while the library holds it
        self._queue: collections.deque[int] = collections.deque()
        self._callback_error: Optional[BaseException] = None
        code = self._call("open", _text(ldn, "the device name"), ctypes.byref(self._handle), handle=False)
        if code != ResultCode.SUCCESS:
            raise self._error(code, None)

    # ---- plumbing ----

    def _function(self, name: str):
        return getattr(self._lib, self._prefix + name)

    def _call(self, name: str, *args, handle: bool = True) -> int:
        if handle:
            if not self._handle:
                raise PosError(ResultCode.E_CLOSED, 0, "the device is closed")
            return self._function(name)(self._handle, *args)
        return self._function(name)(*args)

    def _error(self, code: int, handle: Optional[ctypes.c_void_p]) -> PosError:
        reason = self._function("error_string")(handle)
        extended = self._function("result_extended")(handle)
        return PosError(code, extended, reason.decode("utf-8", "replace") if reason else "")

    def _check(self, name: str, *args) -> None:
        code = self._call(name, *args)
        if code != ResultCode.SUCCESS:
            raise self._error(code, self._handle)

    def _get(self, name: str) -> int:
        value = ctypes.c_long()
        self._check("get_long", name.encode(), ctypes.byref(value))
        return value.value

    @staticmethod
    def _milliseconds(seconds: Optional[float]) -> int:
        return FOREVER if seconds is None else max(0, int(seconds * 1000))

    # ---- life ----

    def claim(self, timeout: Optional[float] = 1.0) -> None:
        """Claims the device, waiting up to timeout seconds for another program (None: for ever)."""
        self._check("claim", self._milliseconds(timeout))

    def release(self) -> None:
        self._check("release")

    @property
    def device_enabled(self) -> bool:
        return bool(self._get("DeviceEnabled"))

    @device_enabled.setter
    def device_enabled(self, enabled: bool) -> None:
        self._check("set_enabled", 1 if enabled else 0)

    @property
    def state(self) -> int:
        return self._get("State")

    def close(self) -> None:
        """Writes what is queued, gives the device up and frees the handle; closing twice is harmless."""
        if self._handle:
            self._function("close")(self._handle)
            self._handle = ctypes.c_void_p()
            self._c_callback = None

    @property
    def closed(self) -> bool:
        return not self._handle

    def __enter__(self):
        """Claims and enables the device (it was opened by the constructor)."""
        try:
            self.claim(self._claim_timeout)
            self.device_enabled = True
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    # ---- events ----

    def _listen(self) -> None:
        if self._c_callback is not None:
            return

        def deliver(user, status):
            self._queue.append(status)
            if self._callback is not None:
                try:
                    self._callback(status)
                except BaseException as error:  # raised again after the dispatch, not into C
                    self._callback_error = error

        self._c_callback = _native.StatusCallback(deliver)
        self._check("set_status_callback", self._c_callback, None)

    def on_status(self, callback: Optional[Callable[[int], None]]) -> None:
        """Calls callback(status) for each StatusUpdateEvent, inside dispatch_events()/events()."""
        self._callback = callback
        self._listen()

    @property
    def event_fd(self) -> int:
        """A descriptor readable while events wait (for selectors/asyncio): then call dispatch_events()."""
        return self._call("event_fd")

    def dispatch_events(self) -> int:
        """Delivers the waiting events; returns how many. Never blocks."""
        self._listen()
        count = self._call("dispatch_events")
        if count < 0:
            raise self._error(ResultCode.E_ILLEGAL, self._handle)
        error, self._callback_error = self._callback_error, None
        if error is not None:
            raise error
        return count

    def events(self, timeout: Optional[float] = None) -> Iterator[int]:
        """The status values as they arrive; ends when none came for timeout seconds (None: never)."""
        self._listen()
        while True:
            self.dispatch_events()
            while self._queue:
                yield self._queue.popleft()
            started = time.monotonic()
            while not self._queue:
                left = None if timeout is None else timeout - (time.monotonic() - started)
                if left is not None and left <= 0:
                    return
                ready, _, _ = select.select([self.event_fd], [], [], left)
                if ready:
                    self.dispatch_events()
