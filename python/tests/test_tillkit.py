# SPDX-License-Identifier: Apache-2.0
"""The Python module against `vprinter serve`: what it prints (QR codes read back from the rendered
page), the printer's faults as PosError and as events, the drawer, and bad input."""

from __future__ import annotations

import select
import struct

import pytest

import tillkit
from conftest import nerolf_add
from tillkit import PosError, ResultCode, Status, Symbology


def test_receipt_prints_and_its_codes_read_back(printer):
    with tillkit.PosPrinter("Till") as p:
        assert p.device_enabled and p.state == tillkit.State.IDLE
        assert not p.rec_empty
        p.print_normal("Café au lait   2.50\n")
        # Blank lines between the symbols: a reader needs their quiet zones.
        p.print_barcode("https://example.com/r/42", Symbology.QRCODE, height=200, width=200)
        p.print_normal("\n\n")
        p.print_barcode("Grüße ☕ €", Symbology.UQRCODE, height=200, width=200)
        p.print_normal("\n\n")
        p.cut_paper(90)
    # é is a GBK character, sent between FS & and FS . (double-byte mode).
    assert b"Caf\x1c&" + "é".encode("gbk") + b"\x1c. au lait   2.50" in printer.printed()
    assert sorted(printer.decoded()) == ["Grüße ☕ €", "https://example.com/r/42"]


def test_a_transaction_prints_whole_or_not_at_all(tcp_printer):
    with tillkit.PosPrinter("Till") as p:
        with pytest.raises(RuntimeError):
            with p.transaction():
                p.print_normal("abandoned\n")
                raise RuntimeError("the sale was cancelled")
        with p.transaction():
            p.print_normal("kept\n")
            p.cut_paper()
    printed = tcp_printer.printed()
    assert b"abandoned" not in printed and b"kept" in printed


def test_paper_out_raises_with_code_and_reason_and_is_an_event(printer):
    with tillkit.PosPrinter("Till") as p:
        seen = []
        p.on_status(seen.append)
        assert printer.command("paper out") == "ok paper out"
        with pytest.raises(PosError) as raised:
            p.print_normal("never printed\n")
        assert raised.value.result_code == ResultCode.E_EXTENDED
        assert raised.value.extended == tillkit.Extended.REC_EMPTY
        assert raised.value.reason
        assert "OPOS_EPTR_REC_EMPTY" in str(raised.value)
        assert Status.REC_EMPTY in _events_until(p, Status.REC_EMPTY)
        assert seen and seen[-1] == Status.REC_EMPTY, "the callback saw what the iterator saw"
        assert p.rec_empty

        printer.command("paper ok")
        assert Status.REC_PAPEROK in _events_until(p, Status.REC_PAPEROK)
        p.print_normal("after\n")
    printed = printer.printed()
    assert b"never printed" not in printed and b"after" in printed


def _events_until(device, wanted, timeout=10.0):
    got = []
    for status in device.events(timeout=timeout):
        got.append(status)
        if status == wanted:
            break
    return got


def test_events_wait_on_the_descriptor(tcp_printer):
    with tillkit.PosPrinter("Till") as p:
        seen = []
        p.on_status(seen.append)
        tcp_printer.command("cover open")
        for _ in range(200):
            if Status.COVER_OPEN in seen:
                break
            ready, _, _ = select.select([p.event_fd], [], [], 0.05)
            if ready:
                assert p.dispatch_events() >= 1
        assert Status.COVER_OPEN in seen
        tcp_printer.command("cover closed")


def test_a_failing_callback_raises_from_dispatch(tcp_printer):
    with tillkit.PosPrinter("Till") as p:
        def broken(status):
            raise ValueError(f"status {status}")

        p.on_status(broken)
        tcp_printer.command("paper out")
        with pytest.raises(ValueError):
            for _ in p.events(timeout=10):
                pass
        tcp_printer.command("paper ok")


def test_drawer_opens_is_followed_and_waited_for(drawer):
    with tillkit.CashDrawer("Drawer") as d:
        assert d.cap_status and d.claimed
        assert not d.drawer_opened
        d.open_drawer()
        assert Status.DRAWER_OPEN in _events_until(d, Status.DRAWER_OPEN)
        assert d.drawer_opened
        with pytest.raises(PosError) as raised:
            d.wait_for_close(timeout=0.2)
        assert raised.value.result_code == ResultCode.E_TIMEOUT
        assert "200 ms" in raised.value.reason
        drawer.command("drawer closed")
        d.wait_for_close(timeout=10)
        assert not d.drawer_opened


@pytest.mark.parametrize("text, words, by_library", [
    ("Tea ☕\n", "U+2615", True),         # the printer's code page lacks it
    ("Tea \ud800\n", "not UTF-8", True),  # a lone surrogate
    ("Tea\0cake\n", "NUL", False),        # would cut the C string short: refused before it
])
def test_text_the_printer_cannot_take_is_refused(tcp_printer, text, words, by_library):
    with tillkit.PosPrinter("Till") as p:
        with pytest.raises(PosError) as raised:
            p.print_normal(text)
        assert raised.value.result_code == ResultCode.E_ILLEGAL
        assert words in raised.value.reason
        assert p.get_long("ResultCode") == (ResultCode.E_ILLEGAL if by_library else ResultCode.SUCCESS)
        p.print_normal("after\n")
        p.cut_paper()
    printed = tcp_printer.printed()
    assert b"Tea" not in printed and b"after" in printed


def test_bad_names_and_closed_devices(store):
    nerolf_add("posprinter", "Till", "127.0.0.1")
    with pytest.raises(PosError) as raised:
        tillkit.PosPrinter("NoSuchTill")
    assert raised.value.result_code == ResultCode.E_NOEXIST and "NoSuchTill" in raised.value.reason
    with pytest.raises(PosError) as raised:
        tillkit.CashDrawer("NoSuchDrawer")
    assert raised.value.result_code == ResultCode.E_NOEXIST
    with pytest.raises(TypeError):
        tillkit.PosPrinter(b"Till")


def test_unknown_properties_and_a_closed_handle(tcp_printer):
    p = tillkit.PosPrinter("Till")
    with pytest.raises(PosError) as raised:
        p.get_long("NoSuchProperty")
    assert raised.value.result_code == ResultCode.E_ILLEGAL and "NoSuchProperty" in raised.value.reason
    with pytest.raises(PosError) as raised:
        p.set_long("State", 2)
    assert raised.value.result_code == ResultCode.E_ILLEGAL
    with pytest.raises(PosError) as raised:
        p.print_normal("not claimed\n")
    assert raised.value.result_code in (ResultCode.E_NOTCLAIMED, ResultCode.E_DISABLED)
    p.close()
    p.close()
    with pytest.raises(PosError) as raised:
        p.print_normal("closed\n")
    assert raised.value.result_code == ResultCode.E_CLOSED


def test_version_is_the_librarys():
    assert tillkit.version().count(".") == 2


def _checker_bmp(width: int, height: int) -> bytes:
    """A 1-bit BMP file, black where x + y is even."""
    row = (width + 31) // 32 * 4
    pixels = b"".join(bytes(sum(0x80 >> (x % 8) for x in range(b * 8, min(width, b * 8 + 8)) if (x + y) % 2)
                            for b in range(row)) for y in range(height))
    offset = 14 + 40 + 8
    return (b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 0) +
            struct.pack("<II", 0x000000, 0xFFFFFF) + pixels)


def test_pictures_from_a_file_and_from_memory(tcp_printer, tmp_path):
    bmp = _checker_bmp(16, 8)
    (tmp_path / "checker.bmp").write_bytes(bmp)
    with tillkit.PosPrinter("Till") as p:
        p.print_memory_bitmap(bmp)  # NUL bytes and all
        p.print_bitmap(tmp_path / "checker.bmp", alignment=tillkit.Alignment.LEFT)
        with pytest.raises(PosError) as raised:
            p.print_memory_bitmap(b"not a picture")
        assert (raised.value.result_code, raised.value.extended) == (ResultCode.E_EXTENDED, tillkit.Extended.BADFORMAT)
        with pytest.raises(PosError) as raised:
            p.print_bitmap(tmp_path / "missing.bmp")
        assert raised.value.result_code == ResultCode.E_NOEXIST and "missing.bmp" in raised.value.reason
        p.cut_paper()
    assert tcp_printer.printed().count(b"\x1dv0") == 2
