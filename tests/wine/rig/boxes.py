"""Drives the message boxes of the program under test through boxdriver.exe."""

from __future__ import annotations

import json
import subprocess
from dataclasses import dataclass, field

from .box_table import caption as table_caption
from .build import Build
from .wine import HANG, Wine, run_captured


@dataclass
class Box:
    hwnd: int
    pid: int
    caption: str
    text: str | None
    icon: str  # "error", "question", "warning", "information", "none" or "unknown"
    buttons: list[str]
    default: str | None
    topmost: bool
    _ids: dict[str, int] = field(repr=False, default_factory=dict)
    _driver: "Boxes | None" = field(repr=False, default=None)

    def enter(self, timeout: float = HANG) -> None:
        """Presses the Enter key in the box and returns once the box is gone."""
        r = self._driver._call("enter", self.hwnd, int(timeout * 1000), timeout=timeout)
        if r.returncode != 0:
            raise AssertionError(f"box {self.hwnd} did not close on Enter (rc {r.returncode})")

    def press(self, name: str, timeout: float = HANG) -> None:
        """Clicks the button of that label (case-insensitive) and returns once the box is gone."""
        ids = {k.lower(): v for k, v in self._ids.items()}
        if name.lower() not in ids:
            raise AssertionError(f"box has no button {name!r}: {self.buttons}")
        self._driver._press(self.hwnd, ids[name.lower()], timeout)


class Boxes:
    def __init__(self, wine: Wine, build: Build):
        self._wine = wine
        self._driver = build.tool("boxdriver")

    def _call(self, *args, timeout: float) -> subprocess.CompletedProcess:
        return run_captured(["wine", str(self._driver), *map(str, args)], env=self._wine.env,
                            cwd=self._wine.scratch, timeout=timeout + 30)

    def _find(self, seconds: float, caption: str) -> Box | None:
        r = self._call("find", caption, int(seconds * 1000), timeout=seconds)
        if r.returncode == 1:
            return None
        if r.returncode != 0:
            raise RuntimeError(f"boxdriver find failed ({r.returncode}): {r.stderr}")
        d = json.loads(r.stdout.strip().splitlines()[-1])
        return Box(
            hwnd=d["hwnd"],
            pid=d["pid"],
            caption=d["caption"],
            text=d["text"],
            icon=d["icon"],
            buttons=[b["text"] for b in d["buttons"]],
            default=next((b["text"] for b in d["buttons"] if b["default"]), None),
            topmost=d["topmost"],
            _ids={b["text"]: b["id"] for b in d["buttons"]},
            _driver=self,
        )

    def _press(self, hwnd: int, button_id: int, timeout: float) -> None:
        r = self._call("press", hwnd, button_id, int(timeout * 1000), timeout=timeout)
        if r.returncode != 0:
            raise AssertionError(f"box {hwnd} did not close after pressing button {button_id} (rc {r.returncode})")

    def find(self, seconds: float, caption: str | None = None) -> Box | None:
        """The next visible box of that caption within that time, or None."""
        return self._find(seconds, caption or table_caption())

    def next(self, timeout: float = HANG, caption: str | None = None) -> Box:
        """The next visible message box of that caption, as soon as it shows; fails only
        when none has shown by the ceiling (a hang, or a box that never comes)."""
        caption = caption or table_caption()
        box = self._find(timeout, caption)
        if box is None:
            raise AssertionError(f"no message box {caption!r} within {timeout} s")
        return box

    def none(self, seconds: float, caption: str | None = None) -> None:
        """Asserts that no message box of that caption shows within that time."""
        box = self._find(seconds, caption or table_caption())
        if box is not None:
            raise AssertionError(f"unexpected message box: {box.text!r} {box.buttons}")

    def close_all(self, caption: str | None = None) -> int:
        r = self._call("closeall", caption or table_caption(), timeout=60)
        return int(r.stdout.strip() or 0)
