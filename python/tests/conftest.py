# SPDX-License-Identifier: Apache-2.0
"""Fixtures: a temporary OPOS store, `vprinter serve` over TCP or a pseudo-terminal, entries made by
nerolf, and the rendered pages read back (QR codes by zbarimg)."""

from __future__ import annotations

import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

VPRINTER = os.environ.get("VPRINTER", "vprinter")
NEROLF = os.environ.get("NEROLF", "nerolf")


class Printer:
    """`vprinter serve` as a child process, with its control port and its pages."""

    def __init__(self, pages: Path, tty_link: Path | None, extra: list[str]) -> None:
        self.pages = pages
        pages.mkdir(parents=True, exist_ok=True)
        args = [VPRINTER, "serve", "--out", str(pages), "--control", "127.0.0.1:0"]
        args += ["--tty", str(tty_link)] if tty_link else ["--listen", "127.0.0.1:0"]
        self.process = subprocess.Popen(args + extra, stdout=subprocess.PIPE, text=True)
        self.control_port = int(self.process.stdout.readline().rsplit(":", 1)[1])
        self.serving = self.process.stdout.readline().strip()  # "listening on 127.0.0.1:P" / "serving on LINK"

    def command(self, line: str) -> str:
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=10) as s:
            s.sendall(line.encode() + b"\n")
            return s.makefile().readline().strip()

    def stop(self) -> None:
        """Stops it (SIGTERM): the pages of the job it holds are written."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)

    def await_page(self) -> None:
        """Waits (10 s at most) for a page: a connection the printer has not begun to read when it
        stops is dropped unread, so a test that looks at the paper lets the job end first."""
        for _ in range(200):
            if any(self.pages.glob("job-*-page-*.png")):
                return
            time.sleep(0.05)

    def printed(self) -> bytes:
        self.await_page()
        self.stop()
        return b"".join(p.read_bytes() for p in sorted(self.pages.glob("job-*-page-*.bin")))

    def decoded(self) -> list[str]:
        """The text of every symbol on every rendered page."""
        self.await_page()
        self.stop()
        zbarimg = shutil.which("zbarimg")
        assert zbarimg, "zbarimg (zbar-tools) reads the QR codes back"
        found = []
        for png in sorted(self.pages.glob("job-*-page-*.png")):
            run = subprocess.run([zbarimg, "--quiet", "--raw", str(png)], capture_output=True)
            found += [line.decode("utf-8") for line in run.stdout.splitlines() if line]
        return found


@pytest.fixture
def store(tmp_path, monkeypatch):
    """A fresh OPOS store for the test (TILLKIT_PREFIX)."""
    prefix = tmp_path / "prefix"
    prefix.mkdir()
    monkeypatch.setenv("TILLKIT_PREFIX", str(prefix))
    return prefix


def nerolf_add(device_class: str, ldn: str, port: str) -> None:
    subprocess.run([NEROLF, "add", device_class, ldn, port], check=True, capture_output=True)


def start_printer(tmp_path, store, monkeypatch, transport: str, device_class: str, ldn: str) -> Printer:
    """The virtual printer with one entry for it: nerolf keeps one entry a port."""
    extra = ["--drawer-closes", "0"]
    if transport == "tcp":
        printer = Printer(tmp_path / "pages", None, extra)
        monkeypatch.setenv("TILLKIT_NETPORT", printer.serving.rsplit(":", 1)[1])
        nerolf_add(device_class, ldn, "127.0.0.1")
    else:
        link = tmp_path / "ttyPrinter"
        printer = Printer(tmp_path / "pages", link, extra)
        (store / "dosdevices").mkdir(exist_ok=True)
        (store / "dosdevices" / "com1").symlink_to(link)
        nerolf_add(device_class, ldn, "COM1")
    return printer


@pytest.fixture(params=["tcp", "pty"])
def printer(request, tmp_path, store, monkeypatch):
    """The virtual printer as POSPrinter "Till", over TCP and over a pseudo-terminal (a serial line)."""
    p = start_printer(tmp_path, store, monkeypatch, request.param, "posprinter", "Till")
    yield p
    p.stop()


@pytest.fixture
def tcp_printer(tmp_path, store, monkeypatch):
    p = start_printer(tmp_path, store, monkeypatch, "tcp", "posprinter", "Till")
    yield p
    p.stop()


@pytest.fixture(params=["tcp", "pty"])
def drawer(request, tmp_path, store, monkeypatch):
    """The virtual printer's drawer as CashDrawer "Drawer", over TCP and over a pseudo-terminal."""
    p = start_printer(tmp_path, store, monkeypatch, request.param, "cashdrawer", "Drawer")
    yield p
    p.stop()
