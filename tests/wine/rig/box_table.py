"""The setup's nine message boxes as the Windows build writes its box table out
(boxes.json in the build folder), so that no test copies a box's text."""

from __future__ import annotations

import json
from functools import cache

from .build import Build


@cache
def table() -> dict:
    path = Build.from_env().dir / "boxes.json"
    if not path.is_file():
        raise FileNotFoundError(f"{path} is missing: build the Windows preset first (AIQ_BUILD_DIR=<dir>)")
    return json.loads(path.read_text(encoding="utf-8"))


def caption() -> str:
    return table()["caption"]


def topmost_style() -> int:
    """The style bit the setup adds to every box (MB_TOPMOST)."""
    return table()["topmost"]


def box_text(number: int) -> str:
    """The fixed text of box 1..9; boxes 2 and 3: the head their error's text follows."""
    return table()["boxes"][str(number)]["text"]


def box_style(number: int) -> int:
    return table()["boxes"][str(number)]["style"]


def confirmation(install_dir: str, replacing: bool = False) -> str:
    """Box 1 as shown for an install folder."""
    parts = table()["confirmInstall"]
    return box_text(1) + (parts["replaces"] if replacing else "") + parts["where"] + install_dir + parts["tail"]
