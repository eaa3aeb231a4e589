"""The setup's trace (OutputDebugStringW lines) as Wine prints it on stderr: Wine 8 on its
warn+seh channel, newer ones also on debugstr."""

from __future__ import annotations

import re

PREFIX = "AIQuillsift-Setup: "
WINEDEBUG = "warn+seh,+debugstr"


def trace_lines(stderr: str) -> list[str]:
    """The setup's lines as Wine reports OutputDebugString, unescaped, without the prefix."""
    lines = []
    for m in re.finditer(r'OutputDebugString[AW] "(.*)"\s*$', stderr, re.M):
        text = m.group(1).encode("latin-1", "backslashreplace").decode("unicode_escape").rstrip("\n")
        if text.startswith(PREFIX):
            lines.append(text[len(PREFIX):])
    return lines


def trace_lines_once(stderr: str) -> list[str]:
    """trace_lines, a line that Wine printed on two channels kept once."""
    lines = trace_lines(stderr)
    return [line for i, line in enumerate(lines) if i == 0 or line != lines[i - 1]]
