# SPDX-License-Identifier: Apache-2.0
"""The C library under the module: found, loaded once, its functions given their C types."""

from __future__ import annotations

import ctypes
import os
from typing import Optional

SONAME = "libtillkit-pos.so.1"

StatusCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int)

_c_long_p = ctypes.POINTER(ctypes.c_long)
_c_int_p = ctypes.POINTER(ctypes.c_int)
_vp = ctypes.c_void_p
_int = ctypes.c_int
_long = ctypes.c_long
_str = ctypes.c_char_p

# name: (result type, argument types)
_SIGNATURES = {
    "tk_version": (_str, []),
    "tk_posprinter_open": (_int, [_str, ctypes.POINTER(_vp)]),
    "tk_posprinter_close": (None, [_vp]),
    "tk_posprinter_claim": (_int, [_vp, _long]),
    "tk_posprinter_release": (_int, [_vp]),
    "tk_posprinter_set_enabled": (_int, [_vp, _int]),
    "tk_posprinter_print_normal": (_int, [_vp, _int, _str]),
    "tk_posprinter_print_barcode": (_int, [_vp, _int, _str, _int, _long, _long, _int, _int]),
    "tk_posprinter_print_bitmap": (_int, [_vp, _int, _str, _long, _int]),
    "tk_posprinter_print_memory_bitmap": (_int, [_vp, _int, ctypes.c_char_p, ctypes.c_size_t, _long, _int]),
    "tk_posprinter_cut_paper": (_int, [_vp, _int]),
    "tk_posprinter_transaction_print": (_int, [_vp, _int, _int]),
    "tk_posprinter_clear_output": (_int, [_vp]),
    "tk_posprinter_get_long": (_int, [_vp, _str, _c_long_p]),
    "tk_posprinter_set_long": (_int, [_vp, _str, _long]),
    "tk_posprinter_result_extended": (_int, [_vp]),
    "tk_posprinter_error_string": (_str, [_vp]),
    "tk_posprinter_set_status_callback": (_int, [_vp, StatusCallback, _vp]),
    "tk_posprinter_event_fd": (_int, [_vp]),
    "tk_posprinter_dispatch_events": (_int, [_vp]),
    "tk_cashdrawer_open": (_int, [_str, ctypes.POINTER(_vp)]),
    "tk_cashdrawer_close": (None, [_vp]),
    "tk_cashdrawer_claim": (_int, [_vp, _long]),
    "tk_cashdrawer_release": (_int, [_vp]),
    "tk_cashdrawer_set_enabled": (_int, [_vp, _int]),
    "tk_cashdrawer_open_drawer": (_int, [_vp]),
    "tk_cashdrawer_drawer_opened": (_int, [_vp, _c_int_p]),
    "tk_cashdrawer_wait_for_close": (_int, [_vp, _long]),
    "tk_cashdrawer_get_long": (_int, [_vp, _str, _c_long_p]),
    "tk_cashdrawer_result_extended": (_int, [_vp]),
    "tk_cashdrawer_error_string": (_str, [_vp]),
    "tk_cashdrawer_set_status_callback": (_int, [_vp, StatusCallback, _vp]),
    "tk_cashdrawer_event_fd": (_int, [_vp]),
    "tk_cashdrawer_dispatch_events": (_int, [_vp]),
}

_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library: $TILLKIT_POS_LIBRARY when set (a build tree), else the installed soname."""
    global _library
    if _library is None:
        path = os.environ.get("TILLKIT_POS_LIBRARY") or SONAME
        lib = ctypes.CDLL(path)
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        _library = lib
    return _library
