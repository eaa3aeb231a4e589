"""The MessageBoxW calls of a run made with relay_messagebox=True, read from Wine's relay
trace: the exact style, which neither the screen nor the box driver shows."""

from __future__ import annotations

import re
from dataclasses import dataclass


@dataclass
class MessageBoxCall:
    """One MessageBoxW call seen in a relay trace. text is None for a null pointer;
    Wine shortens long strings in the trace, so compare texts with care."""

    owner: int
    text: str | None
    caption: str | None
    style: int


_RELAY_CALL = re.compile(r"Call user32\.MessageBoxW\((?P<args>.*)\) ret=[0-9a-fA-F]+\s*$")
_RELAY_ARG = re.compile(r'\s*(?P<value>[0-9a-fA-F]+)(?: L"(?P<text>(?:[^"\\]|\\.)*)")?\s*(?:,|$)')


def _unescape_debugstr(s: str) -> str:
    out, i = [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "0": "\0"}
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            if n == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", s[i + 2 : i + 4] or ""):
                out.append(chr(int(s[i + 2 : i + 4], 16)))
                i += 4
                continue
            if n == "u" and re.fullmatch(r"[0-9a-fA-F]{4}", s[i + 2 : i + 6] or ""):
                out.append(chr(int(s[i + 2 : i + 6], 16)))
                i += 6
                continue
            if re.fullmatch(r"[0-9a-fA-F]{4}", s[i + 1 : i + 5] or ""):
                out.append(chr(int(s[i + 1 : i + 5], 16)))
                i += 5
                continue
        out.append(c)
        i += 1
    return "".join(out)


def messagebox_calls(stderr: str) -> list[MessageBoxCall]:
    """The MessageBoxW calls of a run made with relay_messagebox=True, in order."""
    calls = []
    for line in stderr.splitlines():
        m = _RELAY_CALL.search(line)
        if not m:
            continue
        args = [(a.group("value"), a.group("text")) for a in _RELAY_ARG.finditer(m.group("args"))]
        if len(args) != 4:
            raise AssertionError(f"cannot parse relay line: {line}")
        (owner, _), (tptr, text), (_, cap), (style, _) = args
        calls.append(
            MessageBoxCall(
                owner=int(owner, 16),
                text=None if int(tptr, 16) == 0 else _unescape_debugstr(text or ""),
                caption=None if cap is None else _unescape_debugstr(cap),
                style=int(style, 16),
            )
        )
    return calls
